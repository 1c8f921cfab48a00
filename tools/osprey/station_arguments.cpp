/*
 * Splits a listen argument into a numeric IPv4 or bracketed IPv6 address and a port of at most
 * 65535.
 */
#include "tools/osprey/station_arguments.h"

#include <arpa/inet.h>

#include <optional>

#include "tools/osprey/number_argument.h"

namespace osprey::tool {

bool parse_listen(const std::string& text, StationArguments& arguments) {
  // The last colon separates the port, so the colons of an IPv6 address stay in the address.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos)
    return false;
  std::string address = text.substr(0, colon);
  // Without brackets only IPv4 is tried, so "::1:8086" is refused while "[::1]:8086" is taken.
  const bool bracketed = address.size() > 2 && address.front() == '[' && address.back() == ']';
  if (bracketed)
    address = address.substr(1, address.size() - 2);
  unsigned char binary[16];
  const bool numeric = bracketed ? inet_pton(AF_INET6, address.c_str(), binary) == 1
                                 : inet_pton(AF_INET, address.c_str(), binary) == 1;
  const std::optional<DWORD> port = parse_number(text.substr(colon + 1));
  if (!numeric || !port || *port > 0xFFFF)
    return false;
  arguments.listen_address = address;
  arguments.listen_port = static_cast<uint16_t>(*port);
  return true;
}

}  // namespace osprey::tool
