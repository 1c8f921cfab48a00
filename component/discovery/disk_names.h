#pragma once
// Comparing device interface names: the token match used to find a port's
// disk, and the test whether a CD-ROM volume belongs to a disk.

#include <string>
#include <string_view>
#include <vector>

namespace osprey::discovery {

// Pieces between the delimiters; empty pieces are dropped.
std::vector<std::string_view> split_tokens(std::string_view text, std::string_view delimiters);

// Whether a token of `name` equals `text`, or contains it when `text` is not
// one character long. A text with "&" splits the name at "#" only, else at
// "#" and "&". An empty text matches nothing.
bool token_match(std::string_view name, std::string_view text);

// Whether a CD-ROM volume name and a disk name describe the same device:
// from the vendor part on, at most 2 of the disk's tokens differ.
bool same_disk_device(std::string_view disk_name, std::string_view cdrom_name);

// Whether the name carries a serial number of the device rather than a
// generated instance ("#7&..." and the like).
bool has_real_serial(std::string_view name);

bool contains(std::string_view text, std::string_view part);
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
// The text of a fixed-size field: up to its zero, or all of it.
std::string_view field_view(const char* field, std::size_t size);
template <std::size_t N>
std::string_view field_view(const char (&field)[N]) {
  return field_view(field, N);
}
// Puts `text` into a fixed-size field, always zero-terminated; a text too
// long is cut where a UTF-8 character begins, never inside one.
void store_field(char* field, std::size_t size, std::string_view text);
template <std::size_t N>
void store_field(char (&field)[N], std::string_view text) {
  store_field(field, N, text);
}
// Lower-cases a zero-terminated field where it lies.
void lower_in_place(char* text, std::size_t size);
template <std::size_t N>
void lower_in_place(char (&field)[N]) {
  lower_in_place(field, N);
}

}  // namespace osprey::discovery
