/*
 * Keeps each drive's record as a JSON report file plus one CSV line in the folder's summary.
 * prepare must run before keep: it makes and checks the folder, writes the header into an empty
 * summary, appends the lines that reports lack, and sets next_index_ past every index already used
 * in a report name. keep builds the report with report_json, picks a free name with unused_name,
 * writes the file whole, then appends summary_line of that same JSON. passed_reports reads the
 * summary again and maps each serial with a pass line to its report name.
 */
#include "tools/osprey/station/drive_report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/files/files.h"
#include "platform/files/record_places.h"
#include "platform/files/replacement_file.h"
#include "platform/files/user_folders.h"
#include "tools/osprey/station/text_forms.h"

namespace station {
namespace {

namespace fs = std::filesystem;

// The column order must match the fields summary_line writes.
constexpr char kHeader[] =
    "time,serial,port,state,failed_step,reason,capacity_sectors,bad_blocks,duration_ms,report\n";
// Zero-based index of the report column; lines with fewer fields, such as an empty one, are
// skipped wherever it is used.
constexpr size_t kReportField = 9;
// The summary is read with room for one byte more, so a file over the limit is refused instead of
// being cut short.
constexpr size_t kMaxSummaryBytes = 64 << 20;
constexpr size_t kMaxReportBytes = 4 << 20;
constexpr char kReportExtension[] = ".json";

// Each byte outside the allowed set becomes '_', so "AB 1/x" gives "AB_1_x"; an empty text gives
// "_", so no part of a file name is empty.
std::string safe_name(std::string_view text) {
  std::string name;
  for (char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    name += plain ? c : '_';
  }
  return name.empty() ? std::string("_") : name;
}

// A time with no colons for file names, such as "20260304-050607-008".
std::string name_time(const platform::clock::LocalTime& t) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d-%03d", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.millisecond);
  return text;
}

// The index at the end of a report's name ("..._12.json"), or 0.
unsigned index_of(const std::string& name) {
  // For "S_2-1.3_20260304-050607-008_12.json", end is the '.' and start falls just after the last
  // '_', giving 12. With no '_', rfind's npos plus one wraps to 0; an empty or non-digit tail also
  // gives 0. Callers check is_report_name first, so end does not wrap.
  const size_t end = name.size() - (sizeof kReportExtension - 1);
  const size_t start = name.rfind('_', end) + 1;
  if (start == 0 || start >= end || name.find_first_not_of("0123456789", start) != end)
    return 0;
  return static_cast<unsigned>(std::strtoul(name.c_str() + start, nullptr, 10));
}

bool is_report_name(const std::string& name) {
  // The name must be longer than the extension, so a file named ".json" alone is not a report.
  return name.size() > sizeof kReportExtension - 1 && name.ends_with(kReportExtension);
}

// The whole lines of a text, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::span<const uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A missing, negative, fractional or non-numeric value gives "0", so a column always holds a
// number.
std::string number_text(const nlohmann::json& report, const char* key) {
  const auto value = report.find(key);
  return value != report.end() && value->is_number_unsigned()
             ? std::to_string(value->get<uint64_t>())
             : std::string("0");
}

}  // namespace

// The offset sign comes from utc_offset_minutes and its size from the absolute value: -90 gives
// "-01:30".
std::string time_text(const platform::clock::LocalTime& t) {
  const int zone = std::abs(t.utc_offset_minutes);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", t.year, t.month,
                t.day, t.hour, t.minute, t.second, t.millisecond,
                t.utc_offset_minutes < 0 ? '-' : '+', zone / 60, zone % 60);
  return text;
}

std::string report_file_name(const DriveOutcome& outcome, unsigned index) {
  return safe_name(outcome.serial) + "_" + safe_name(outcome.port_path) + "_" +
         name_time(outcome.started) + "_" + std::to_string(index) + kReportExtension;
}

// capacity_bytes is sectors times 512. A step's reason and command fields, the serial note and the
// tables appear only when they have a value.
nlohmann::json report_json(const DriveOutcome& outcome, const ReportOrigin& origin) {
  nlohmann::json steps = nlohmann::json::array();
  for (const StepOutcome& step : outcome.steps) {
    nlohmann::json entry = {{"step", step.step},
                            {"ok", step.ok},
                            {"result", step.result},
                            {"ms", step.ms},
                            {"counts", step.counts}};
    if (!step.reason.empty())
      entry["reason"] = step.reason;
    if (step.command) {
      entry["command"] = step.command->bytes;
      if (!step.command->scsi_status.empty())
        entry["scsi_status"] = step.command->scsi_status;
      if (!step.command->sense.empty())
        entry["sense"] = step.command->sense;
    }
    steps.push_back(entry);
  }
  nlohmann::json report = {{"serial", outcome.serial},
                           {"port", outcome.port_path},
                           {"hub", outcome.hub_name},
                           {"disk", outcome.disk},
                           {"state", cell_state_name(outcome.state)},
                           {"reason", outcome.reason},
                           {"failed_step", outcome.failed_step},
                           {"started", time_text(outcome.started)},
                           {"ended", time_text(outcome.ended)},
                           {"duration_ms", outcome.duration_ms},
                           {"capacity_sectors", outcome.capacity_sectors},
                           {"capacity_bytes", outcome.capacity_sectors * 512},
                           {"bad_blocks", outcome.bad_blocks},
                           {"steps", steps},
                           {"flash", outcome.flash},
                           {"osprey_version", origin.tool_version},
                           {"recipe_sha256", origin.recipe_sha256}};
  if (!outcome.serial_note.empty())
    report["serial_note"] = outcome.serial_note;
  if (!outcome.tables.is_null())
    report["tables"] = outcome.tables;
  return report;
}

std::string summary_line(const nlohmann::json& report, const std::string& name) {
  // A missing text field becomes an empty CSV field; the report's started time fills the time
  // column.
  const auto text = [&](const char* key) { return csv_field(report.value(key, std::string())); };
  return text("started") + "," + text("serial") + "," + text("port") + "," + text("state") + "," +
         text("failed_step") + "," + text("reason") + "," +
         number_text(report, "capacity_sectors") + "," + number_text(report, "bad_blocks") + "," +
         number_text(report, "duration_ms") + "," + csv_field(name) + "\n";
}

// A missing summary counts as empty text and succeeds; any other read error, or a file over 64
// MiB, fails with the path in the error.
bool ReportFolder::read_summary(std::string& text, std::string& error) const {
  platform::files::FileOutcome looked;
  const auto bytes = platform::files::read_file(summary_path(), kMaxSummaryBytes + 1, &looked);
  if (!bytes && looked.error != ENOENT) {
    error = summary_path() + ": " + looked.describe();
    return false;
  }
  if (bytes && bytes->size() > kMaxSummaryBytes) {
    error = summary_path() + ": larger than 64 MiB; give the station a new reports folder";
    return false;
  }
  text = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  return true;
}

// The folder is made and checked before the summary is, and the header is appended only when the
// summary is empty or missing. add_missing_lines then runs even when nothing is missing, because
// it also sets next_index_.
bool ReportFolder::prepare(std::string& error) {
  if (!platform::files::create_private_folder(path_)) {
    error = "the reports folder " + path_ + " cannot be made";
    return false;
  }
  if (const std::string fault = platform::files::private_folder_fault(path_); !fault.empty()) {
    error = "the reports folder " + path_ + " is refused: " + fault;
    return false;
  }
  if (const std::string fault = platform::files::appendable_file_fault(summary_path());
      !fault.empty()) {
    error = summary_path() + " is refused: " + fault;
    return false;
  }
  std::string summary;
  if (!read_summary(summary, error))
    return false;
  if (summary.empty()) {
    const platform::files::FileOutcome written =
        platform::files::append_record(summary_path(), bytes_of(kHeader));
    if (!written) {
      error = summary_path() + ": " + written.describe();
      return false;
    }
  }
  return add_missing_lines(summary, error);
}

// Names already in the summary come from its report column. Every report name in the folder,
// recorded or not, counts toward the highest index. A report that is unreadable, over 4 MiB, not
// JSON, or lacking a string serial and state gets no line.
bool ReportFolder::add_missing_lines(const std::string& summary, std::string& error) {
  std::set<std::string> recorded;
  for (std::string_view line : lines_of(summary)) {
    const std::vector<std::string> fields = csv_fields(line);
    if (fields.size() > kReportField)
      recorded.insert(fields[kReportField]);
  }
  std::vector<std::tuple<std::string, std::string, std::string>> missing;  // started, name, line
  unsigned highest = 0;
  std::error_code failed;
  // With an error_code the loop just ends on a failure; failed is checked after the loop.
  for (const auto& entry : fs::directory_iterator(path_, failed)) {
    const std::string name = entry.path().filename().string();
    if (!is_report_name(name))
      continue;
    highest = std::max(highest, index_of(name));
    if (recorded.contains(name))
      continue;
    const auto bytes = platform::files::read_file_in_folder(path_, name, kMaxReportBytes);
    if (!bytes)
      continue;
    const nlohmann::json report =
        nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    // Only the station's own reports: any other JSON file is not a drive's record.
    if (!report.is_object() || !report.contains("serial") || !report["serial"].is_string() ||
        !report.contains("state") || !report["state"].is_string())
      continue;
    missing.emplace_back(report.value("started", std::string()), name, summary_line(report, name));
  }
  if (failed) {
    error = "the reports folder " + path_ + " cannot be read: " + failed.message();
    return false;
  }
  next_index_ = highest + 1;
  if (missing.empty())
    return true;
  // Tuples sort by the started text, then by name, so the added lines follow the order of the
  // reports' time texts.
  std::sort(missing.begin(), missing.end());
  std::string lines;
  for (const auto& [started, name, line] : missing)
    lines += line;
  // All the missing lines go in one append, as one record.
  const platform::files::FileOutcome appended =
      platform::files::append_record(summary_path(), bytes_of(lines));
  if (!appended) {
    error = summary_path() + ": the lines of " + std::to_string(missing.size()) +
            " report(s) that lack one cannot be added: " + appended.describe();
    return false;
  }
  std::fprintf(stderr, "osprey: station: %s: added the lines of %zu report(s) that lacked one\n",
               summary_path().c_str(), missing.size());
  return true;
}

// Field 1 is the serial and field 3 the state. A later pass line for the same serial replaces an
// earlier one; if the summary cannot be read, the map is empty.
std::map<std::string, std::string> ReportFolder::passed_reports() const {
  std::map<std::string, std::string> passed;
  std::string summary, error;
  if (!read_summary(summary, error))
    return passed;
  for (std::string_view line : lines_of(summary)) {
    const std::vector<std::string> fields = csv_fields(line);
    if (fields.size() > kReportField && fields[3] == cell_state_name(CellState::pass))
      passed[fields[1]] = fields[kReportField];
  }
  return passed;
}

// next_index_ is atomic, so two drives never draw the same index. symlink_status does not follow
// links, so a dangling link also counts as taken; the loop ends only at a name where nothing
// exists.
std::string ReportFolder::unused_name(const DriveOutcome& outcome) {
  while (true) {
    const std::string name = report_file_name(outcome, next_index_++);
    std::error_code error;
    if (fs::symlink_status(path_ + "/" + name, error).type() == fs::file_type::not_found)
      return name;
  }
}

// The report is written before its line. If that write fails, no line is added. If the append
// fails, the report remains and prepare adds its line at the next start.
KeptRecord ReportFolder::keep(const DriveOutcome& outcome) {
  KeptRecord kept;
  const nlohmann::json report = report_json(outcome, origin_);
  const std::string name = unused_name(outcome);
  const std::string text =
      report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  const platform::files::FileOutcome written =
      platform::files::ReplacementFile::write_whole(path_ + "/" + name, bytes_of(text));
  if (!written) {
    kept.error = "the report " + path_ + "/" + name + " was not written: " + written.describe();
    return kept;
  }
  kept.report = name;
  const platform::files::FileOutcome appended =
      platform::files::append_record(summary_path(), bytes_of(summary_line(report, name)));
  if (!appended) {
    kept.error = summary_path() + ": " + appended.describe() + "; the line of the report " + path_ +
                 "/" + name + " is added at the next start";
    return kept;
  }
  kept.line = true;
  return kept;
}

}  // namespace station
