#pragma once
// Conversions between UTF-8, UTF-16 and wide (UTF-32) text.
//
// File names on Linux are bytes, not text. So that any name survives a trip
// through a wide or UTF-16 string, a byte that does not belong to a valid
// UTF-8 sequence is carried as the lone surrogate U+DC80 + byte (never a
// character of its own: valid UTF-8 holds no surrogates) and turned back into
// that byte on the way out. Converting bytes to wide and back gives the same
// bytes, whatever they are.

#include <string>
#include <string_view>

namespace platform::text {

// Wide text from bytes meant as UTF-8; lossless.
std::wstring widen(std::string_view bytes);
// The bytes again: escaped bytes come back as themselves, the rest as UTF-8.
std::string narrow(std::wstring_view text);

// UTF-16, with the same escapes, for interfaces that take char16_t strings.
std::u16string to_utf16(std::string_view bytes);
std::string from_utf16(std::u16string_view text);
// Up to the terminating zero; null gives an empty string.
std::string from_utf16(const char16_t* zero_terminated);

// Length of the valid UTF-8 sequence at the front of `bytes` and its code
// point, or 0 when the first byte does not start one.
size_t utf8_sequence(std::string_view bytes, char32_t& code_point);
void append_utf8(std::string& out, char32_t code_point);

// Whether two texts are the same apart from letter case, in every script
// (simple case folding: "FRANÇAIS" matches "français").
bool equal_ignoring_case(std::wstring_view a, std::wstring_view b);

// The characters of a text file's bytes: UTF-16 (either byte order) when it
// starts with its byte-order mark, otherwise UTF-8 with or without a mark.
// In a text file, bytes that are not UTF-8 are taken as Latin-1, so a file
// written in an old single-byte code page still reads.
std::wstring decode_text_file(std::string_view bytes);

}  // namespace platform::text
