#pragma once
// How kestrel-cli shows what it does: plain lines for logs and pipes, a bar
// redrawn in place on a terminal, or one JSON object per line for scripts.

#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace app::cli {

class Report {
 public:
  enum class Style { kLines, kTerminal, kJson };

  Report(std::FILE* out, std::FILE* err, Style style);

  Style style() const { return style_; }

  // The phase the command is in and how far the whole job has come. Shown
  // when either changes (plain lines: at each new phase and every 10 %).
  void progress(std::string_view phase, int percent);
  // A line of the command's result on standard output (not in JSON style).
  void line(const std::string& text);
  // An error line on standard error.
  void error(const std::string& text);
  // One object on a line of its own. File names are bytes; any that are
  // not UTF-8 show as U+FFFD here (the plain output keeps them as they are).
  void json(const nlohmann::json& object);

 private:
  void end_bar();

  std::FILE* out_;
  std::FILE* err_;
  Style style_;
  std::string phase_;
  int percent_ = -1;
  bool bar_open_ = false;
};

}  // namespace app::cli
