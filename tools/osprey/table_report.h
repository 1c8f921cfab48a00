#pragma once
// The decoder's findings as lines for people or as JSON for scripts.

#include <nlohmann/json.hpp>

#include "component/nand/table_decoder.h"

namespace osprey::tool {

void print_table_report(const nand::TableReport& report);
nlohmann::json table_report_json(const nand::TableReport& report);

}  // namespace osprey::tool
