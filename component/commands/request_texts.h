#pragma once
// Failed requests in words: which command it was ("block status read") and
// what the device said ("MEDIUM ERROR 03/11/00").

#include <string>

#include "component/commands/command_block.h"
#include "platform/scsi/scsi.h"

namespace osprey::commands {

std::string command_name(const CommandBlock& block);
// The sense key's name with key/ASC/ASCQ in hex; a status without sense;
// or the system's error when the request never completed.
std::string failure_text(const platform::scsi::Result& result);

}  // namespace osprey::commands
