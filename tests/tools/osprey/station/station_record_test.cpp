// The station's record: the text forms of what drives report (CSV fields,
// terminal and page text), the checks of the reports folder before a line
// starts, and the report and its summary line kept as one record.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"
#include "tools/osprey/station/drive_report.h"
#include "tools/osprey/station/text_forms.h"

namespace station {
namespace {

namespace fs = std::filesystem;

TEST(StationText, CsvFieldsQuoteWhatASpreadsheetWouldReadOtherwise) {
  const struct {
    std::string text, field;
  } cases[] = {
      {"LINE01", "LINE01"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"no\"", "\"say \"\"no\"\"\""},  // a quote and no comma
      {"two\nlines\r", "two lines "},
      {"=1+2|'cmd'!A0", "\"'=1+2|'cmd'!A0\""},
      {"+1", "\"'+1\""},
      {"-1", "\"'-1\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"\tx", "\"'\tx\""},
      {"'kept", "\"''kept\""},  // a mark of its own stays when read back
      {"=a,\"b\"", "\"'=a,\"\"b\"\"\""},
      {"a=1", "a=1"},  // only the first byte makes a formula
  };
  for (const auto& c : cases) {
    EXPECT_EQ(csv_field(c.text), c.field) << c.text;
    // ",next" is added to show the field ends where it should; reading it back removes the added
    // apostrophe, so the original returns unless CR or LF had been replaced.
    const std::vector<std::string> back = csv_fields(csv_field(c.text) + ",next");
    ASSERT_EQ(back.size(), 2u) << c.text;
    if (c.text.find_first_of("\n\r") == std::string::npos) {
      EXPECT_EQ(back[0], c.text);
    }
    EXPECT_EQ(back[1], "next");
  }
}

TEST(StationText, ShownTextEscapesControlsAndBytesThatAreNotUtf8) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"LINE01", "LINE01"},
      {"\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
      {"a\x7f"
       "b",
       "a\\x7Fb"},
      {"\xc2\x9b"
       "31m",
       "\\xC2\\x9B31m"},  // U+009B, the one-byte CSI
      {"\xc2\xa0|\xc3\xa9|\xe2\x82\xac|\xf0\x9f\x98\x80",
       "\xc2\xa0|\xc3\xa9|\xe2\x82\xac|\xf0\x9f\x98\x80"},
      {"\xff\xc3", "\\xFF\\xC3"},           // not UTF-8, cut off
      {"\xc0\xaf", "\\xC0\\xAF"},           // overlong
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},  // a surrogate
      {"a\\x1B", "a\\\\x1B"},               // a backslash cannot forge an escape
  };
  // The last row proves a backslash is doubled, so text that spells an escape cannot pass for one.
  for (const auto& c : cases)
    EXPECT_EQ(shown_text(c.text), c.shown) << c.shown;
}

// The two times differ by exactly two seconds, matching duration_ms; the last field, -90, shows up
// as the offset -01:30.
DriveOutcome outcome_of(const std::string& serial, CellState state) {
  DriveOutcome outcome;
  outcome.serial = serial;
  outcome.port_path = "2-1.3";
  outcome.state = state;
  outcome.started = {2026, 3, 4, 5, 6, 7, 8, -90};
  outcome.ended = {2026, 3, 4, 5, 6, 9, 8, -90};
  outcome.duration_ms = 2000;
  outcome.bad_blocks = 7;
  return outcome;
}

TEST(StationReport, NamesAreFileSafeAndLinesAreWholeRecords) {
  // A serial holding a slash, space, comma, quotes, a newline and a byte that is not UTF-8 tests
  // file names and CSV quoting at once.
  DriveOutcome outcome = outcome_of("../A B,\"C\"\n\xff", CellState::fail);
  outcome.reason = "scan: it said \"no\", twice\nand more";
  // Each of those bytes becomes '_' while dots stay; the slash is gone, so the name cannot leave
  // the folder. The parts are serial, port path, start time and the number 12, joined by '_'.
  EXPECT_EQ(report_file_name(outcome, 12), ".._A_B__C____2-1.3_20260304-050607-008_12.json");
  const nlohmann::json report = report_json(outcome, {"1.2.3", "ab12"});
  EXPECT_EQ(report["started"], "2026-03-04T05:06:07.008-01:30");
  EXPECT_EQ(report["ended"], "2026-03-04T05:06:09.008-01:30");
  EXPECT_EQ(report["osprey_version"], "1.2.3");
  EXPECT_EQ(report["recipe_sha256"], "ab12");
  // The serial and reason are quoted with quotes doubled, and their newlines become spaces; the
  // raw 0xFF byte is kept, and the last field is the report name given.
  EXPECT_EQ(summary_line(report, "r.json"),
            "2026-03-04T05:06:07.008-01:30,\"../A B,\"\"C\"\" \xff\",2-1.3,fail,,\"scan: it said "
            "\"\"no\"\", twice and more\",0,7,2000,r.json\n");
}

class StationFolderTest : public testing::Test {
 protected:
  std::string read(const std::string& name) const {
    std::ifstream file(reports_ / name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // Only .json names, sorted, so results can be compared with the expected list.
  std::vector<std::string> reports() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(reports_))
      if (entry.path().extension() == ".json")
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Expects prepare to fail and returns its message.
  std::string prepare_error() {
    ReportFolder folder(reports_.string(), {});
    std::string error;
    EXPECT_FALSE(folder.prepare(error));
    return error;
  }

  testing_support::TempFolder root_;
  fs::path reports_ = root_.path() / "reports";
};

TEST_F(StationFolderTest, RefusesAFolderOthersCouldChangeOrASummaryThatTakesNoLines) {
  ReportFolder fresh(reports_.string(), {});
  std::string error;
  // A fresh prepare makes the folder with mode 700 and a summary that starts with its header.
  ASSERT_TRUE(fresh.prepare(error)) << error;
  EXPECT_EQ(fs::status(reports_).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(read("summary.csv").rfind("time,serial,port,state,", 0), 0u);

  const struct {
    fs::perms mode;
    const char* shown;
  } modes[] = {
      {fs::perms::owner_all | fs::perms::others_all, "707"},
      {fs::perms::owner_all | fs::perms::group_write, "720"},
  };
  for (const auto& m : modes) {
    fs::permissions(reports_, m.mode);
    EXPECT_EQ(prepare_error(), "the reports folder " + reports_.string() +
                                   " is refused: a folder others may write to (mode " + m.shown +
                                   ")");
  }
  fs::permissions(reports_, fs::perms::owner_all);

  const fs::path summary = reports_ / "summary.csv";
  // Removes the owner's write bit, so the summary can take no lines.
  fs::permissions(summary, fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(prepare_error(), summary.string() + " is refused: read-only");
  fs::remove(summary);
  fs::create_symlink(root_.path() / "elsewhere.csv", summary);
  EXPECT_EQ(prepare_error(), summary.string() + " is refused: a symbolic link, not a regular file");
  fs::remove(summary);
  fs::create_directory(summary);
  EXPECT_EQ(prepare_error(), summary.string() + " is refused: not a regular file");
  // The link target was never created, so prepare did not write through the link.
  EXPECT_FALSE(fs::exists(root_.path() / "elsewhere.csv"));

  const fs::path file = root_.path() / "a-file";
  std::ofstream(file) << "x";
  ReportFolder not_a_folder(file.string(), {});
  EXPECT_FALSE(not_a_folder.prepare(error));
  // A regular file where the folder should be cannot be turned into a folder.
  EXPECT_EQ(error, "the reports folder " + file.string() + " cannot be made");
}

TEST_F(StationFolderTest, RefusesAFolderAnotherUserMade) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to give the folder to another user";
  fs::create_directory(reports_, root_.path());
  fs::permissions(reports_, fs::perms::owner_all);
  // Needs root: the folder is given to a uid other than the test's own.
  ASSERT_EQ(::chown(reports_.c_str(), 65534, 65534), 0);
  EXPECT_EQ(prepare_error(), "the reports folder " + reports_.string() +
                                 " is refused: a folder of another user (uid 65534)");

  // A link to a folder of ours, made by another user, who could swap it.
  const fs::path own = root_.path() / "own";
  fs::create_directory(own);
  fs::permissions(own, fs::perms::owner_all);
  const fs::path link = root_.path() / "link";
  fs::create_directory_symlink(own, link);
  ReportFolder through_link(link.string(), {});
  std::string error;
  EXPECT_TRUE(through_link.prepare(error)) << error;
  // lchown changes the owner of the link itself, not of the folder it points to.
  ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(through_link.prepare(error));
  EXPECT_EQ(error, "the reports folder " + link.string() +
                       " is refused: a link of another user (uid 65534)");
}

TEST_F(StationFolderTest, ReportNamesNeverRepeatAcrossRuns) {
  std::vector<std::string> names;
  for (int run = 0; run < 2; ++run) {
    ReportFolder folder(reports_.string(), {});
    std::string error;
    ASSERT_TRUE(folder.prepare(error)) << error;
    // Two drives with the same serial and start time: the virtual clock's.
    for (int drive = 0; drive < 2; ++drive) {
      const KeptRecord kept = folder.keep(outcome_of("S1", CellState::pass));
      EXPECT_TRUE(kept.line) << kept.error;
      names.push_back(kept.report);
    }
  }
  const std::string stem = "S1_2-1.3_20260304-050607-008_";
  // Numbers carry on across ReportFolder instances: a second run continues at 3 instead of
  // starting over at 1.
  EXPECT_EQ(names, (std::vector<std::string>{stem + "1.json", stem + "2.json", stem + "3.json",
                                             stem + "4.json"}));
  EXPECT_EQ(reports(), names);
  // A name taken by something else is passed over, not replaced.
  std::ofstream(reports_ / (stem + "5.json")) << "kept";
  ReportFolder folder(reports_.string(), {});
  std::string error;
  ASSERT_TRUE(folder.prepare(error)) << error;
  fs::remove(reports_ / (stem + "4.json"));
  // With 4 removed and 5 present, the next name is 6: the freed 4 is not reused and 5 is not
  // overwritten.
  EXPECT_EQ(folder.keep(outcome_of("S1", CellState::pass)).report, stem + "6.json");
  EXPECT_EQ(read(stem + "5.json"), "kept");
}

TEST_F(StationFolderTest, AReportWithoutItsLineGetsItAtTheNextStart) {
  ReportFolder folder(reports_.string(), {});
  std::string error;
  ASSERT_TRUE(folder.prepare(error)) << error;
  ASSERT_TRUE(folder.keep(outcome_of("S1", CellState::fail)).line);

  // The summary cannot take the line: the report stays, the error names the summary.
  const fs::path summary = reports_ / "summary.csv";
  fs::rename(summary, root_.path() / "saved.csv");
  // A folder at the summary's path makes the append fail while the report file can still be
  // written.
  fs::create_directory(summary);
  const KeptRecord kept = folder.keep(outcome_of("=1+2", CellState::pass));
  EXPECT_FALSE(kept.line);
  EXPECT_EQ(kept.error, summary.string() +
                            ": a folder, not a regular file; the line of the report " +
                            reports_.string() + "/" + kept.report + " is added at the next start");
  ASSERT_TRUE(fs::exists(reports_ / kept.report));
  fs::remove(summary);
  fs::rename(root_.path() / "saved.csv", summary);
  std::ofstream(reports_ / "notes.json") << R"({"not": "a report"})";
  // The folder that failed does not list its own report; notes.json is not a report.
  EXPECT_TRUE(folder.passed_reports().empty());

  ReportFolder next(reports_.string(), {});
  ASSERT_TRUE(next.prepare(error)) << error;
  // The next prepare finds the report without a line, appends that line and lists the report under
  // its serial.
  EXPECT_EQ(next.passed_reports(), (std::map<std::string, std::string>{{"=1+2", kept.report}}));
  const std::string text = read("summary.csv");
  // The recovered line gets the same quoting as a normal one, including the apostrophe before
  // "=1+2".
  EXPECT_NE(text.find("\"'=1+2\",2-1.3,pass,,,0,7,2000," + kept.report + "\n"), std::string::npos)
      << text;
  // Once: a third start adds nothing.
  ReportFolder third(reports_.string(), {});
  ASSERT_TRUE(third.prepare(error)) << error;
  EXPECT_EQ(read("summary.csv"), text);
}

}  // namespace
}  // namespace station
