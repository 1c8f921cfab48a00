/*
 * Turns a hub's '#'-separated path into a short place name for display. The third part, the
 * instance, names the hub. A port under a root hub "usbN" is written "N-port" and a port under any
 * other hub "instance.port". A path with fewer than three parts is used whole.
 */
#include "tools/osprey/station/port_place.h"

#include <cctype>

namespace station {
namespace {

// The third '#'-separated part of the path: the instance, "2-1" or "usb2".
std::string instance_of(const std::string& hub_path) {
  const size_t first = hub_path.find('#');
  // "a#b#2-1#c" gives "2-1"; with no third part the result is empty; with no '#' after the
  // instance it runs to the end.
  const size_t second = first == std::string::npos ? first : hub_path.find('#', first + 1);
  if (second == std::string::npos)
    return {};
  const size_t end = hub_path.find('#', second + 1);
  return hub_path.substr(second + 1, end == std::string::npos ? end : end - second - 1);
}

bool is_root(const std::string& instance) {
  // "usb" alone is no root; "usb2" is.
  if (instance.size() < 4 || instance.compare(0, 3, "usb") != 0)
    return false;
  for (size_t i = 3; i < instance.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(instance[i])))
      return false;
  return true;
}

}  // namespace

std::string hub_place(const std::string& hub_path) {
  const std::string instance = instance_of(hub_path);
  return instance.empty() ? hub_path : instance;
}

std::string port_place(const std::string& hub_path, unsigned port) {
  const std::string instance = instance_of(hub_path);
  if (instance.empty())
    return hub_path + ":" + std::to_string(port);
  // Instance "usb2" and port 3 give "2-3"; instance "2-1" and port 3 give "2-1.3".
  if (is_root(instance))
    return instance.substr(3) + "-" + std::to_string(port);
  return instance + "." + std::to_string(port);
}

}  // namespace station
