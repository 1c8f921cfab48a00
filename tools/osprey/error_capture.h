#pragma once
// Keeps the tool's error lines ("osprey: ...") as they go to standard
// error, so that with --json a failed command can also name its error in
// an object on standard output. Standard error itself shows all as before.

#include <cstdio>
#include <string>

namespace osprey::tool {

class ErrorCapture {
 public:
  ErrorCapture();
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  // The first error line, without "osprey: "; empty when there was none.
  const std::string& first_error() const { return first_error_; }

 private:
  static ssize_t write(void* cookie, const char* data, size_t size);
  void take(const char* data, size_t size);

  std::FILE* original_;
  std::FILE* tee_ = nullptr;
  std::string line_;
  std::string first_error_;
};

}  // namespace osprey::tool
