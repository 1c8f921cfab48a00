#pragma once
// Device requests fail with errno values; callers of the component expect the
// platform's own error codes, and errno 1 (EPERM) would read as success.

namespace platform::devices {

inline constexpr int ERROR_FILE_NOT_FOUND = 2;
inline constexpr int ERROR_ACCESS_DENIED = 5;
inline constexpr int ERROR_NOT_READY = 21;
inline constexpr int ERROR_GEN_FAILURE = 31;
inline constexpr int ERROR_BUSY = 170;

// EPERM and EACCES: access denied; EBUSY: busy; ENOENT: file not found;
// ENODEV and ENXIO: not ready; any other failure: general failure. 0 stays 0.
int platform_error_code(int errno_value);

}  // namespace platform::devices
