// The methods of IOspreyCtrl that need no device.

#include <gtest/gtest.h>

#include "component/frame/cbase_api.h"
#include "platform/trace/trace.h"
#include "tests/osprey/component_fixture.h"

namespace {

using osprey::testing::ComPtr;
using osprey::testing::create;
namespace trace = platform::trace;

// Each test gets a newly created IOspreyCtrl in ctrl_. The create helper fills it from the
// interface ID, so no test sees another test's settings.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override { create(IID_IOspreyCtrl, ctrl_); }
  ComPtr<IOspreyCtrl> ctrl_;
};

// Only 0x55 is answered: LinkTest returns 1 and rewrites the byte to 0xAA. Every other byte
// returns 0 and is left as it was, including 0xAA itself and 0x54, which sits just below 0x55.
// Each call writes exactly one debug trace line.
TEST_F(Settings, LinkTestAnswersOnlyTheAskingByte) {
  struct Case {
    BYTE given;
    int32_t result;
    BYTE after;
  };
  const Case cases[] = {{0x55, 1, 0xAA}, {0xAA, 0, 0xAA}, {0x00, 0, 0x00}, {0x54, 0, 0x54}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    // A new Capture for each case keeps debug_lines down to the single call made in that
    // iteration.
    trace::Capture capture;
    BYTE value = c.given;
    EXPECT_EQ(ctrl_->LinkTest(&value), c.result);
    EXPECT_EQ(value, c.after);
    EXPECT_EQ(capture.debug_lines(), std::vector<std::string>{"LinkTest()"});
  }
  // A null pointer is refused with 0 rather than being read.
  EXPECT_EQ(ctrl_->LinkTest(nullptr), 0);
}

TEST_F(Settings, FlagSettersTraceAndAnswerNonzero) {
  trace::Capture capture;
  EXPECT_NE(ctrl_->DisableProductFilter(), 0);
  EXPECT_NE(ctrl_->ForceInUSB30(), 0);
  // Given 1, ActiveFilterDriver answers 1.
  EXPECT_EQ(ctrl_->ActiveFilterDriver(1), 1);
  EXPECT_EQ(capture.debug_lines(),
            (std::vector<std::string>{"DisableProductFilter()", "ForceInUSB30()",
                                      "ActiveFilterDriver()"}));
}

TEST_F(Settings, DumpPathIsStoredAsUtf8AndNullClearsIt) {
  // The stored path is visible only through the concrete CBaseAPI object, so the interface pointer
  // is cast down to it.
  auto* object = static_cast<osprey::frame::CBaseAPI*>(ctrl_.get());
  EXPECT_EQ(object->dump_path(), nullptr);
  struct Case {
    const char16_t* given;
    const char* stored;
  };
  // The first case holds non-ASCII characters, one of them needing a UTF-16 surrogate pair. The
  // second holds an unpaired surrogate that is still accepted. The empty string is stored as an
  // empty, non-null path. The null case comes last, so it must clear the path that the empty case
  // set.
  const Case cases[] = {
      {u"/tmp/d\u00fcmp/\U0001F600/", "/tmp/d\xc3\xbcmp/\xf0\x9f\x98\x80/"},
      {u"lone\xD800/", "lone\xef\xbf\xbd/"},
      {u"", ""},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    trace::Capture capture;
    // The call answers 1 for every case, null included.
    EXPECT_EQ(ctrl_->SetDebugDmpFilePathSS(c.given), 1);
    EXPECT_EQ(capture.debug_lines(), std::vector<std::string>{"SetDebugDmpFilePathSS()"});
    if (c.stored == nullptr)
      EXPECT_EQ(object->dump_path(), nullptr);
    else
      EXPECT_STREQ(object->dump_path(), c.stored);
  }
}

}  // namespace
