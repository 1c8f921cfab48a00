/*
 * Gives volumes, in the disks' given order, letters C: to Z:; any later volume gets 0.
 */
#include "platform/devices/drive_letters.h"

namespace platform::devices {

void assign_drive_letters(std::vector<DiskFacts>& disks) {
  char next = 'C';
  for (DiskFacts& disk : disks) {
    for (VolumeFacts& volume : disk.volumes) {
      volume.letter = next <= 'Z' ? next++ : 0;
    }
  }
}

}  // namespace platform::devices
