#pragma once
// Debug channel and standard-output lines.
//
// A debug message is written exactly as given: callers put their own "\n" and
// "\t" in it, as the log format depends on them. The sink is chosen by
// QRT_TRACE: "stderr" or a file path (each message on a line of its own, as a
// debug viewer shows them; the file is appended to, opened once and kept open
// for the life of the process), or unset for silence.
// Tests install a Capture, which takes every message instead of the sinks.

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

namespace platform::trace {

enum class Channel { kDebug, kStdout };

struct Message {
  Channel channel;
  bool wide;         // written through the wide-character entry
  std::string text;  // UTF-8 (file names as their bytes)
};

void debug(std::string_view text);
void debug(std::wstring_view text);
void debugf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void debugf(const wchar_t* format, ...);
void vdebugf(const char* format, va_list args);

// Lines meant for the user's console (the process's standard output).
void out(std::string_view text);
void outf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Overrides QRT_TRACE, e.g. for a --trace option.
void set_debug_sink_stderr();
void set_debug_sink_file(const std::string& path);
void set_debug_sink_silent();
// Sends the standard-output lines to the debug sink instead, for programs
// whose standard output carries their own results.
void set_stdout_lines_to_debug(bool on);

// printf-style wide formatting into a string of any length; empty when the
// format itself is bad.
std::wstring vformat(const wchar_t* format, va_list args);
std::wstring format(const wchar_t* format, ...);

// Takes every message while alive; not nestable.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<Message> messages() const;
  std::vector<std::string> debug_lines() const;
  std::vector<std::string> out_lines() const;
  // All debug text concatenated, for "contains" checks.
  std::string debug_text() const;
  bool has_debug(std::string_view exact) const;
  void clear();
};

}  // namespace platform::trace
