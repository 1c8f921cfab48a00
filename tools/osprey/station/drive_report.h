#pragma once
// What the station keeps of every run: one JSON report per drive, written
// whole or not at all, and one line per drive in the folder's summary.csv,
// appended in one write so that a kill never leaves half a line. The report
// and its line are one record: a report whose line is missing (the append
// failed, or the station was killed between the two) gets it at the next
// start, before any drive runs.

#include <atomic>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/clock/clock.h"
#include "tools/osprey/station/drive_run.h"

namespace station {

inline constexpr char kSummaryFile[] = "summary.csv";

// What every report says about the station that wrote it.
struct ReportOrigin {
  std::string tool_version;
  std::string recipe_sha256;
};

// "2026-03-04T05:06:07.008+01:00": local time with its zone.
std::string time_text(const platform::clock::LocalTime& time);

// "<serial>_<port>_<YYYYMMDD-HHMMSS-mmm>_<index>.json", every byte outside
// [A-Za-z0-9._-] replaced by '_', so the name never needs escaping.
std::string report_file_name(const DriveOutcome& outcome, unsigned index);
nlohmann::json report_json(const DriveOutcome& outcome, const ReportOrigin& origin);
// One CSV record ending in a newline, from a report: time, serial, port,
// state, step, reason, capacity, bad blocks, duration, the report's name.
std::string summary_line(const nlohmann::json& report, const std::string& name);

// How much of a drive's record was kept.
struct KeptRecord {
  std::string report;  // the report's file name, once written
  bool line = false;   // its summary line was appended
  std::string error;   // what failed, naming the file
};

class ReportFolder {
 public:
  ReportFolder(std::string path, ReportOrigin origin)
      : path_(std::move(path)), origin_(std::move(origin)) {}

  // Before the first drive: makes the folder when missing, refuses one that
  // another user owns or may write to and a summary that cannot take lines
  // (a link, read-only, not a regular file), and appends the lines of the
  // reports that lack one. False with the reason, naming the file.
  bool prepare(std::string& error);
  // Serials with a pass line in the summary, each with the name of its report.
  std::map<std::string, std::string> passed_reports() const;
  // Writes the report under a name no other report has, then its line.
  KeptRecord keep(const DriveOutcome& outcome);

  const std::string& path() const { return path_; }

 private:
  std::string summary_path() const { return path_ + "/" + kSummaryFile; }
  bool read_summary(std::string& text, std::string& error) const;
  bool add_missing_lines(const std::string& summary, std::string& error);
  std::string unused_name(const DriveOutcome& outcome);

  std::string path_;
  ReportOrigin origin_;
  std::atomic<unsigned> next_index_{1};
};

}  // namespace station
