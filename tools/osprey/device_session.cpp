/*
 * Starts the component, then opens the named device into the session's own handle table; if either
 * step fails the result is null and the partly built session is destroyed with it.
 */
#include "tools/osprey/device_session.h"

namespace osprey::tool {

std::unique_ptr<DeviceSession> DeviceSession::open(const std::string& path) {
  std::unique_ptr<ComponentSession> component = ComponentSession::start();
  if (!component)
    return nullptr;
  std::unique_ptr<DeviceSession> session(new DeviceSession(std::move(component)));
  const std::optional<BYTE> index = session->table_.open(path);
  if (!index)
    return nullptr;
  session->index_ = *index;
  return session;
}

}  // namespace osprey::tool
