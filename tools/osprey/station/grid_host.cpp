/*
 * Decides whether a request's Host header names the station itself. It splits the header into a
 * name and a port, with IPv6 in brackets, and requires the port to equal the server's (80 when
 * none is given). It accepts "localhost" in any letter case. Any other name must parse as an
 * address literal and equal loopback, the listen address or the connection's local address. Host
 * names other than localhost never parse, so they are refused.
 */
#include "tools/osprey/station/grid_host.h"

#include <arpa/inet.h>
#include <strings.h>

#include <array>
#include <charconv>
#include <cstring>
#include <optional>

namespace station {
namespace {

// An address literal as 16 bytes, IPv4 as IPv4-mapped IPv6, so that
// "127.0.0.1" and "::ffff:127.0.0.1" compare equal.
using Address = std::array<unsigned char, 16>;

std::optional<Address> parse_address(const std::string& text) {
  Address bytes{};
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    bytes[10] = bytes[11] = 0xff;
    std::memcpy(bytes.data() + 12, &v4, sizeof v4);
    return bytes;
  }
  if (::inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1)
    return bytes;
  return std::nullopt;
}

}  // namespace

bool is_own_host(std::string_view host, uint16_t port, const std::string& listen_address,
                 const std::string& local_address) {
  std::string_view name = host, port_text;
  if (host.starts_with('[')) {
    const size_t close = host.find(']');
    if (close == std::string_view::npos)
      return false;
    name = host.substr(1, close - 1);
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':'))
      return false;
    port_text = rest.empty() ? rest : rest.substr(1);
  } else if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    port_text = host.substr(colon + 1);
  }
  unsigned named_port = 80;
  // A trailing colon with no digits still goes through from_chars, which fails on empty text, so
  // "localhost:" is refused rather than read as port 80.
  if (!port_text.empty() || host.ends_with(':')) {
    const auto [end, error] =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), named_port);
    if (error != std::errc() || end != port_text.data() + port_text.size())
      return false;
  }
  if (named_port != port || name.empty())
    return false;
  if (name.size() == 9 && ::strncasecmp(name.data(), "localhost", 9) == 0)
    return true;
  // Brackets hold IPv6 and nothing else; a bare name is IPv4 or a host name.
  const bool bracketed = host.starts_with('[');
  const std::string literal(name);
  if (bracketed == (literal.find(':') == std::string::npos))
    return false;
  const std::optional<Address> named = parse_address(literal);
  if (!named)
    return false;
  // An empty or unparsable listen or local address gives nullopt, which never equals a parsed
  // name.
  for (const std::string& own :
       {std::string("127.0.0.1"), std::string("::1"), listen_address, local_address})
    if (parse_address(own) == named)
      return true;
  return false;
}

}  // namespace station
