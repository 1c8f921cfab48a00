#pragma once
// Commands on one disk through the component's sector, capacity and inquiry
// methods: "osprey inquiry DEVICE", "osprey capacity DEVICE" and
// "osprey read DEVICE LBA BYTES --out FILE".

#include <optional>
#include <string>
#include <vector>

namespace osprey::tool {

// Exit status: 0 done, 1 failed, 2 wrong usage. `json`: the result as one
// JSON object.
int run_inquiry(const std::string& device, bool json);
int run_capacity(const std::string& device, bool json);
// `arguments` are LBA and BYTES; `out` the file to write.
int run_read(const std::string& device, const std::vector<std::string>& arguments,
             const std::optional<std::string>& out);

}  // namespace osprey::tool
