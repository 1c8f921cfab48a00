#pragma once
// "osprey reg query KEY [/s]" and "osprey reg delete KEY [/f]", in the manner
// of the platform's reg tool.

#include <string>
#include <vector>

namespace osprey::tool {

// `arguments` follow "reg". Exit status: 0 done, 1 failed, 2 wrong usage.
int run_reg_command(const std::vector<std::string>& arguments);

}  // namespace osprey::tool
