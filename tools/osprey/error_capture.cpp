/*
 * Replaces stderr with a glibc cookie stream. Its writes go straight to file descriptor 2 and are
 * also read line by line for the first line that starts with the tool's prefix. The destructor
 * puts the saved stream back before closing the cookie stream. Closing it flushes any last
 * buffered text through write.
 */
#include "tools/osprey/error_capture.h"

#include <unistd.h>

#include <cerrno>

namespace osprey::tool {
namespace {

constexpr char kPrefix[] = "osprey: ";
// A longer line is kept cut short.
constexpr size_t kLongestLine = 4096;

}  // namespace

ErrorCapture::ErrorCapture() : original_(stderr) {
  cookie_io_functions_t functions{};
  functions.write = &ErrorCapture::write;
  tee_ = ::fopencookie(this, "w", functions);
  if (tee_ == nullptr)
    return;
  // Line buffering passes each finished line to write at once. The original stream is flushed so
  // its pending text comes out before anything the tee writes.
  std::setvbuf(tee_, nullptr, _IOLBF, 0);
  std::fflush(original_);
  // glibc lets a program point stderr at another stream.
  stderr = tee_;
}

ErrorCapture::~ErrorCapture() {
  if (tee_ == nullptr)
    return;
  stderr = original_;
  std::fclose(tee_);
}

ssize_t ErrorCapture::write(void* cookie, const char* data, size_t size) {
  auto* capture = static_cast<ErrorCapture*>(cookie);
  size_t done = 0;
  while (done < size) {
    const ssize_t written = ::write(STDERR_FILENO, data + done, size - done);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      break;
    done += static_cast<size_t>(written);
  }
  capture->take(data, size);
  // The full size is reported as written even when descriptor 2 fails, so the capture still sees
  // every byte.
  return static_cast<ssize_t>(size);
}

void ErrorCapture::take(const char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != '\n') {
      // A longer line keeps only its first kLongestLine characters, and text after the last
      // newline is never examined.
      if (line_.size() < kLongestLine)
        line_ += data[i];
      continue;
    }
    if (first_error_.empty() && line_.starts_with(kPrefix))
      first_error_ = line_.substr(sizeof kPrefix - 1);
    line_.clear();
  }
}

}  // namespace osprey::tool
