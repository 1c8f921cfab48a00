#pragma once
// Text from the drives (serials, reasons) in the forms it is shown or
// recorded in: CSV fields a spreadsheet takes as text, and lines a terminal
// or a page shows without obeying control characters.

#include <string>
#include <string_view>
#include <vector>

namespace station {

// One CSV field. Quoted when it holds a comma, a quote or a line break;
// line breaks become blanks so that one record is one line. A field that a
// spreadsheet would take as a formula (it starts with = + - @, a tab or a
// carriage return) or that starts with ' gets a leading ' inside the quotes.
std::string csv_field(std::string text);
// The fields of one CSV line, quotes and the leading ' undone.
std::vector<std::string> csv_fields(std::string_view line);

// `text` with every control character (C0, DEL, C1), every byte that is not
// UTF-8 and the backslash written as \xHH (\\ for the backslash), so
// nothing in it reaches a terminal or a page as a command.
std::string shown_text(std::string_view text);

}  // namespace station
