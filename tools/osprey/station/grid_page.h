#pragma once
// The port grid's pages: HTML with its style and script inlined, built into
// the program from grid_page/ so that nothing is fetched from elsewhere.

#include <string_view>

namespace station {

std::string_view grid_page();
// One finished drive's report as a readable page.
std::string_view report_page();

}  // namespace station
