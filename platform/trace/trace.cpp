#include "platform/trace/trace.h"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "platform/files/files.h"
#include "platform/files/outcomes.h"
#include "platform/text/text.h"

namespace platform::trace {
namespace {

struct Sink {
  enum class Kind { kSilent, kStderr, kFile } kind = Kind::kSilent;
  std::string path;
};

struct State {
  std::mutex mutex;
  std::optional<Sink> sink;  // empty until first use: then read from QRT_TRACE
  // The file sink's file, opened at its first message and kept open.
  std::optional<files::Descriptor> file;
  bool capturing = false;
  bool out_to_debug = false;
  std::vector<Message> captured;
};

State& state() {
  static State s;
  return s;
}

Sink sink_from_environment() {
  const char* value = std::getenv("QRT_TRACE");
  if (value == nullptr || *value == '\0')
    return {};
  if (std::string_view(value) == "stderr")
    return {Sink::Kind::kStderr, {}};
  return {Sink::Kind::kFile, value};
}

void write_to(FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// A debug viewer shows every message on a line of its own; on a terminal
// and in a file the line end is added where the message has none.
void write_message_to(FILE* stream, std::string_view text) {
  write_to(stream, text);
  if (!text.ends_with('\n'))
    write_to(stream, "\n");
}

// Appends the message as one line, in one write, so that the lines of
// processes sharing the file do not mix. A file that cannot be opened is
// said once on standard error; the trace is then silent.
void write_message_to_file(State& s, std::string_view text) {
  if (!s.file) {
    files::FileOutcome outcome;
    s.file.emplace(files::open_regular_file(
        s.sink->path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, outcome, 0644));
    if (!outcome)
      std::fprintf(stderr, "trace: cannot write to %s: %s\n", s.sink->path.c_str(),
                   outcome.describe().c_str());
  }
  if (s.file->get() < 0)
    return;
  std::string line(text);
  if (!line.ends_with('\n'))
    line += '\n';
  files::write_all(s.file->get(),
                   std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
}

void emit(Channel channel, bool wide, std::string_view text) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.capturing) {
    s.captured.push_back({channel, wide, std::string(text)});
    return;
  }
  if (channel == Channel::kStdout && !s.out_to_debug) {
    write_to(stdout, text);
    return;
  }
  if (!s.sink)
    s.sink = sink_from_environment();
  switch (s.sink->kind) {
    case Sink::Kind::kSilent:
      return;
    case Sink::Kind::kStderr:
      write_message_to(stderr, text);
      return;
    case Sink::Kind::kFile:
      write_message_to_file(s, text);
      return;
  }
}

// Whether debug messages go nowhere: then they are not even formatted, so a
// silent trace costs the USB loops next to nothing.
bool debug_discarded() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.capturing)
    return false;
  if (!s.sink)
    s.sink = sink_from_environment();
  return s.sink->kind == Sink::Kind::kSilent;
}

std::string vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0)
    return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(length));
  return text;
}

void set_sink(Sink sink) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.sink = std::move(sink);
  s.file.reset();
}

}  // namespace

std::wstring vformat(const wchar_t* format, va_list args) {
  // vswprintf reports truncation only as -1, so grow until it fits.
  for (size_t capacity = 256; capacity <= (1u << 20); capacity *= 4) {
    std::wstring text(capacity, L'\0');
    va_list copy;
    va_copy(copy, args);
    int length = std::vswprintf(text.data(), text.size(), format, copy);
    va_end(copy);
    if (length >= 0) {
      text.resize(static_cast<size_t>(length));
      return text;
    }
  }
  return {};
}

std::wstring format(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring text = vformat(format, args);
  va_end(args);
  return text;
}

void debug(std::string_view text) {
  emit(Channel::kDebug, false, text);
}
void debug(std::wstring_view text) {
  emit(Channel::kDebug, true, text::narrow(text));
}

void vdebugf(const char* format, va_list args) {
  if (debug_discarded())
    return;
  debug(vformat(format, args));
}

void debugf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vdebugf(format, args);
  va_end(args);
}

void debugf(const wchar_t* format, ...) {
  if (debug_discarded())
    return;
  va_list args;
  va_start(args, format);
  std::wstring text = vformat(format, args);
  va_end(args);
  debug(std::wstring_view(text));
}

void out(std::string_view text) {
  emit(Channel::kStdout, false, text);
}

void outf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  out(text);
}

void set_debug_sink_stderr() {
  set_sink({Sink::Kind::kStderr, {}});
}
void set_debug_sink_file(const std::string& path) {
  set_sink({Sink::Kind::kFile, path});
}
void set_debug_sink_silent() {
  set_sink({});
}

void set_stdout_lines_to_debug(bool on) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.out_to_debug = on;
}

Capture::Capture() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.capturing = true;
  s.captured.clear();
}

Capture::~Capture() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.capturing = false;
  s.captured.clear();
}

std::vector<Message> Capture::messages() const {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.captured;
}

std::vector<std::string> Capture::debug_lines() const {
  std::vector<std::string> lines;
  for (const Message& m : messages())
    if (m.channel == Channel::kDebug)
      lines.push_back(m.text);
  return lines;
}

std::vector<std::string> Capture::out_lines() const {
  std::vector<std::string> lines;
  for (const Message& m : messages())
    if (m.channel == Channel::kStdout)
      lines.push_back(m.text);
  return lines;
}

std::string Capture::debug_text() const {
  std::string text;
  for (const std::string& line : debug_lines())
    text += line;
  return text;
}

bool Capture::has_debug(std::string_view exact) const {
  for (const std::string& line : debug_lines())
    if (line == exact)
      return true;
  return false;
}

void Capture::clear() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.captured.clear();
}

}  // namespace platform::trace
