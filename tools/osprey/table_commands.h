#pragma once
// The system table commands: "tables" reads a drive's tables back and checks
// them; "build-tables" runs the whole production sequence and then checks.

#include <string>
#include <vector>

namespace osprey::tool {

int run_tables(const std::string& device, const std::vector<std::string>& parameters, bool json);
// `deep`: the table check reads every listed block's mark from the flash.
int run_build_tables(const std::string& device, const std::vector<std::string>& parameters,
                     bool json, bool deep);

}  // namespace osprey::tool
