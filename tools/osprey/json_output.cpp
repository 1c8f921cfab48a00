/*
 * Writes JSON to standard output, adding format_version to each JSON object, and keeps one flag
 * that any JSON went out, which note_json_printed can also set. print_json_error builds the
 * failure object and prints it the same way.
 */
#include "tools/osprey/json_output.h"

#include <cstdio>

namespace osprey::tool {
namespace {

bool printed = false;

void print(nlohmann::json& object, int indent) {
  if (object.is_object())
    object["format_version"] = kJsonFormatVersion;
  const std::string text =
      object.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  printed = true;
}

}  // namespace

void print_json(nlohmann::json object) {
  print(object, 2);
}

void print_json_line(nlohmann::json object) {
  print(object, -1);
}

bool json_printed() {
  return printed;
}

void note_json_printed() {
  printed = true;
}

void print_json_error(int exit_status, const std::string& error) {
  print_json({{"ok", false},
              {"exit_status", exit_status},
              {"error", error.empty() ? "see standard error" : error}});
}

std::string hex_text(const BYTE* data, size_t length) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 0x0F];
  }
  return text;
}

}  // namespace osprey::tool
