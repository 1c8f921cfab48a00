#pragma once
// Failure dump files: the data of a read or write that went wrong, kept for
// the engineer who looks into it.
//
// They go to the folder $QRT_DUMP_DIR names (an absolute path), else to
// $XDG_STATE_HOME/qrt/dumps (~/.local/state/qrt/dumps): the user's own, made
// with owner-only rights, as the data may be anything on the flash.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace osprey::dumps {

std::string failure_dump_folder();

// Writes a record file (the scan's, the sorting's) at `path`, replacing an
// older one; a link or anything else that is not a regular file at the name
// is refused. False after tracing " Cannot write PATH: CAUSE".
bool write_record_file(const std::string& path, std::span<const uint8_t> bytes);

// Writes each buffer that is present and not empty byte for byte to
// "<folder>/<name>_1" and "<name>_2", replacing older files ('/' in the name
// becomes '_'). 1 when every such file was written, else 0 with a trace.
int WriteFailureDump(const std::string& name, const uint8_t* first, std::size_t first_length,
                     const uint8_t* second, std::size_t second_length);

// Writes `bytes` to "<folder>/<name>", where the name may hold one subfolder
// ("FW/LFT_INFO_000.txt"), replacing an older file. 1 on success, else 0 with
// a trace.
int WriteDumpFile(const std::string& name, std::span<const uint8_t> bytes);

}  // namespace osprey::dumps
