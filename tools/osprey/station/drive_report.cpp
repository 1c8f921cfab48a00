#include "tools/osprey/station/drive_report.h"

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/files/files.h"
#include "platform/files/user_folders.h"

namespace station {
namespace {

namespace fs = std::filesystem;

constexpr char kHeader[] =
    "time,serial,port,state,failed_step,reason,capacity_sectors,bad_blocks,duration_ms,report\n";
constexpr size_t kMaxReadBytes = 64 << 20;
constexpr size_t kMaxReportBytes = 4 << 20;

std::string safe_name(std::string_view text) {
  std::string name;
  for (char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    name += plain ? c : '_';
  }
  return name.empty() ? std::string("_") : name;
}

std::string time_text(const platform::clock::LocalTime& t, bool for_name) {
  char text[40];
  std::snprintf(text, sizeof text,
                for_name ? "%04d%02d%02d-%02d%02d%02d-%03d" : "%04d-%02d-%02dT%02d:%02d:%02d.%03d",
                t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
  return text;
}

// A CSV field: quoted when it holds a comma, a quote or a line break;
// line breaks become blanks so that one drive is one line.
std::string field(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r')
      c = ' ';
  if (text.find_first_of(",\"") == std::string::npos)
    return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"')
      quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// The fields of one CSV line, quotes undone.
std::vector<std::string> fields_of(std::string_view line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::span<const uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string report_file_name(const DriveOutcome& outcome) {
  return safe_name(outcome.serial) + "_" + safe_name(outcome.port_path) + "_" +
         time_text(outcome.started, true) + ".json";
}

nlohmann::json report_json(const DriveOutcome& outcome) {
  nlohmann::json steps = nlohmann::json::array();
  for (const StepOutcome& step : outcome.steps) {
    nlohmann::json entry = {{"step", step.step},
                            {"ok", step.ok},
                            {"result", step.result},
                            {"ms", step.ms},
                            {"counts", step.counts}};
    if (!step.reason.empty())
      entry["reason"] = step.reason;
    steps.push_back(entry);
  }
  nlohmann::json report = {{"serial", outcome.serial},
                           {"port", outcome.port_path},
                           {"hub", outcome.hub_name},
                           {"disk", outcome.disk},
                           {"state", cell_state_name(outcome.state)},
                           {"reason", outcome.reason},
                           {"failed_step", outcome.failed_step},
                           {"started", time_text(outcome.started, false)},
                           {"duration_ms", outcome.duration_ms},
                           {"capacity_sectors", outcome.capacity_sectors},
                           {"capacity_bytes", outcome.capacity_sectors * 512},
                           {"bad_blocks", outcome.bad_blocks},
                           {"steps", steps},
                           {"flash", outcome.flash}};
  if (!outcome.tables.is_null())
    report["tables"] = outcome.tables;
  return report;
}

std::string summary_line(const DriveOutcome& outcome, const std::string& report) {
  return field(time_text(outcome.started, false)) + "," + field(outcome.serial) + "," +
         field(outcome.port_path) + "," + cell_state_name(outcome.state) + "," +
         field(outcome.failed_step) + "," + field(outcome.reason) + "," +
         std::to_string(outcome.capacity_sectors) + "," + std::to_string(outcome.bad_blocks) + "," +
         std::to_string(outcome.duration_ms) + "," + field(report) + "\n";
}

bool ReportFolder::prepare(std::string& error) const {
  if (!platform::files::create_private_folder(path_)) {
    error = "cannot create the reports folder " + path_;
    return false;
  }
  const std::string summary = path_ + "/" + kSummaryFile;
  platform::files::FileOutcome looked;
  const auto existing = platform::files::read_file(summary, kMaxReadBytes, &looked);
  if (existing && !existing->empty())
    return true;
  if (!existing && looked.error != ENOENT) {
    error = summary + ": " + looked.describe();
    return false;
  }
  const platform::files::FileOutcome written =
      platform::files::append_record(summary, bytes_of(kHeader));
  if (!written) {
    error = summary + ": " + written.describe();
    return false;
  }
  return true;
}

std::map<std::string, std::string> ReportFolder::passed_reports() const {
  std::map<std::string, std::string> passed;
  const auto summary = platform::files::read_file(path_ + "/" + kSummaryFile, kMaxReadBytes);
  if (summary) {
    const std::string_view text(reinterpret_cast<const char*>(summary->data()), summary->size());
    size_t start = 0;
    // Only whole lines count.
    for (size_t end = text.find('\n'); end != std::string_view::npos;
         start = end + 1, end = text.find('\n', start)) {
      const std::vector<std::string> fields = fields_of(text.substr(start, end - start));
      if (fields.size() >= 4 && fields[3] == cell_state_name(CellState::pass))
        passed[fields[1]] = fields.size() >= 10 ? fields[9] : std::string();
    }
  }
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(path_, error)) {
    if (entry.path().extension() != ".json" || !entry.is_regular_file(error))
      continue;
    const auto bytes = platform::files::read_file(entry.path().string(), kMaxReportBytes);
    if (!bytes)
      continue;
    const nlohmann::json report =
        nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (report.is_object() && report.value("state", "") == cell_state_name(CellState::pass) &&
        report.contains("serial") && report["serial"].is_string())
      passed[report["serial"].get<std::string>()] = entry.path().filename().string();
  }
  return passed;
}

bool ReportFolder::keep(const DriveOutcome& outcome, std::string& name, std::string& error) const {
  name = report_file_name(outcome);
  const std::string text =
      report_json(outcome).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  const platform::files::FileOutcome written =
      platform::files::write_file(path_ + "/" + name, bytes_of(text));
  if (!written) {
    error = path_ + "/" + name + ": " + written.describe();
    return false;
  }
  const platform::files::FileOutcome appended = platform::files::append_record(
      path_ + "/" + kSummaryFile, bytes_of(summary_line(outcome, name)));
  if (!appended) {
    error = path_ + "/" + kSummaryFile + ": " + appended.describe();
    return false;
  }
  return true;
}

}  // namespace station
