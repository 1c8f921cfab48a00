#pragma once
// Turns the bytes of a text file into wide characters: UTF-16 (little or
// big endian) when the file starts with its byte-order mark, otherwise UTF-8
// with or without a mark. Bytes that are not valid UTF-8 are taken as
// Latin-1, so a file written in an old single-byte code page still reads.

#include <string>
#include <string_view>

namespace app {

std::wstring decode_text_file(std::string_view bytes);

}  // namespace app
