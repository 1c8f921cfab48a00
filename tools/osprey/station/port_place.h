#pragma once
// Short names of hubs and ports for people, in the form Linux gives them
// ("2-1" for a hub, "2-1.3" for its port 3), from the hub paths the port
// walk records ("\\.\usb#vid_2109&pid_0817#2-1#{...}", "\\.\usb#root_hub30#usb2#{...}").

#include <string>

namespace station {

std::string hub_place(const std::string& hub_path);
std::string port_place(const std::string& hub_path, unsigned port);

}  // namespace station
