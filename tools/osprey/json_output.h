#pragma once
// What --json prints: one JSON object per command on standard output (ports
// --watch: one per line and event), each with the format's version.

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "osprey.h"

namespace osprey::tool {

// Raised when a field changes meaning or goes; new fields leave it alone.
inline constexpr int kJsonFormatVersion = 1;

// Text that is not UTF-8 is shown with replacement characters.
void print_json(nlohmann::json object);
// The same on one line, for a stream of objects.
void print_json_line(nlohmann::json object);
// Whether print_json or print_json_line printed anything yet.
bool json_printed();
// For output a loaded module printed with its own copy of the printer.
void note_json_printed();

// The object a failed command prints when it printed none: its exit status
// and its error.
void print_json_error(int exit_status, const std::string& error);

// Upper-case hexadecimal digits, two per byte, no separators.
std::string hex_text(const BYTE* data, size_t length);

}  // namespace osprey::tool
