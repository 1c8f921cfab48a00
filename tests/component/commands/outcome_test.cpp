// Failed requests in words and the rule that a retry mends a failure.

#include <gtest/gtest.h>

#include <cerrno>

#include "component/commands/command_block.h"
#include "component/commands/outcome.h"
#include "component/commands/request_texts.h"

namespace osprey::commands {
namespace {

using platform::scsi::Result;

// Builds a result for a request that completed with the given SCSI status. The sense bytes are
// copied to the front of result.sense and sense_length records how many are valid, so the list may
// not be longer than result.sense.
Result answered(uint8_t status, std::initializer_list<uint8_t> sense) {
  Result result;
  result.request_ok = true;
  result.scsi_status = status;
  std::copy(sense.begin(), sense.end(), result.sense.begin());
  result.sense_length = static_cast<uint8_t>(sense.size());
  return result;
}

// Models a request the system did not complete: only last_error is set, and everything else keeps
// its default.
Result unanswered(int error) {
  Result result;
  result.last_error = error;
  return result;
}

// Fixed sense (0x70 here, and 0xF1 with its high bit set) takes the key from the low nibble of
// byte 2 and the ASC and ASCQ from bytes 12 and 13. Descriptor sense (0x72) takes them from bytes
// 1 to 3. Without an ASC, or with another form, only the status is named.
TEST(FailureText, SenseFormsStatusAndSystemErrors) {
  const struct {
    const char* what;
    Result result;
    const char* text;
  } cases[] = {
      {"fixed sense", answered(0x02, {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0x00}),
       "MEDIUM ERROR 03/11/00"},
      {"deferred fixed sense, key in the low nibble",
       answered(0x02, {0xF1, 0, 0xE4, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x44, 0x01}),
       "HARDWARE ERROR 04/44/01"},
      {"descriptor sense", answered(0x02, {0x72, 0x02, 0x04, 0x01}), "NOT READY 02/04/01"},
      {"fixed sense cut before the ASC", answered(0x02, {0x70, 0, 0x03, 0, 0, 0, 0, 10}),
       "status 02 without sense"},
      {"unknown sense form", answered(0x02, {0x7F, 0x03, 0x11, 0x00}), "status 02 without sense"},
      {"busy", answered(0x08, {}), "status 08 without sense"},
      {"no answer", unanswered(ETIMEDOUT), "no answer (Connection timed out)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(failure_text(c.result), c.text);
  }
}

TEST(CommandName, ByOperationCodeSubCodeAndMode) {
  CommandBlock erase = cdb::block_operation(0x8E, 0);
  CommandBlock unknown_mode = cdb::block_operation(0x42, 0);
  EXPECT_EQ(command_name(cdb::block_status({})), "block status read");
  EXPECT_EQ(command_name(erase), "block erase");
  EXPECT_EQ(command_name(cdb::register_access(5, 0x2809, 1)), "register write");
  EXPECT_EQ(command_name(cdb::read10(0, 512)), "READ(10)");
  EXPECT_EQ(command_name(unknown_mode), "vendor command EE 95 (mode 42)");
}

// The noted failure lives outside any object, so it is cleared first to keep earlier tests from
// leaking in. A later success clears it only when its command block has the same bytes.
TEST(FailedRequest, ARetryOfTheSameCommandMendsItAnotherDoesNot) {
  const CommandBlock status_read = cdb::block_status({});
  const CommandBlock erase = cdb::block_operation(0x8E, 0x40);
  const Result failed = answered(0x02, {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0});
  const Result ok = answered(0, {});

  clear_failed_request();
  note_request(status_read, failed);
  note_request(erase, ok);
  ASSERT_TRUE(failed_request().has_value()) << "another command mends nothing";
  EXPECT_EQ(failed_request()->block.bytes, status_read.bytes);
  note_request(status_read, ok);
  EXPECT_FALSE(failed_request().has_value());

  note_request(erase, unanswered(ENODEV));
  const Outcome outcome = request_failed("scan", "chip 2");
  // ENODEV gives kRemoved, and the text joins the action, the command name, the object and the
  // failure text.
  EXPECT_EQ(outcome.kind, OutcomeKind::kRemoved);
  EXPECT_EQ(outcome.text, "scan: block erase of chip 2 failed: no answer (No such device)");
  clear_failed_request();
  // With no noted failure, the text is only the action followed by "failed".
  EXPECT_EQ(request_failed("scan").text, "scan failed");
}

}  // namespace
}  // namespace osprey::commands
