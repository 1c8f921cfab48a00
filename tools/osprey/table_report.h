#pragma once
// The table check's findings as lines for people or as JSON for scripts.

#include <nlohmann/json.hpp>

#include "osprey.h"

namespace osprey::tool {

bool tables_sound(const OspreyTableReport& report);
void print_table_report(const OspreyTableReport& report);
nlohmann::json table_report_json(const OspreyTableReport& report);

}  // namespace osprey::tool
