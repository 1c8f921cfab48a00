#pragma once
// What the station keeps of every run: one JSON report per drive, written
// whole or not at all, and one line per drive in the folder's summary.csv,
// appended in one write so that a kill never leaves half a line.

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/osprey/station/drive_run.h"

namespace station {

inline constexpr char kSummaryFile[] = "summary.csv";

// "<serial>_<port>_<YYYYMMDD-HHMMSS-mmm>.json", every byte outside
// [A-Za-z0-9._-] replaced by '_', so the name never needs escaping.
std::string report_file_name(const DriveOutcome& outcome);
nlohmann::json report_json(const DriveOutcome& outcome);
// One CSV record ending in a newline: time, serial, port, state, step,
// reason, capacity, bad blocks, duration, report.
std::string summary_line(const DriveOutcome& outcome, const std::string& report);

class ReportFolder {
 public:
  explicit ReportFolder(std::string path) : path_(std::move(path)) {}

  // Creates the folder and the summary with its header line when missing.
  bool prepare(std::string& error) const;
  // Serials of drives that passed before, by the summary and the reports,
  // each with the name of its report.
  std::map<std::string, std::string> passed_reports() const;
  // Writes the report, then its summary line; the report's name in `name`.
  bool keep(const DriveOutcome& outcome, std::string& name, std::string& error) const;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace station
