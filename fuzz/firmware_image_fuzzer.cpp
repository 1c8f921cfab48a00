// The firmware image's layout rules and seal over any bytes a file may hold.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/px720/image_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> image(data, size);
  const std::optional<size_t> offset = usbflash::VersionOffsetInImage(image);
  const usbflash::BinVersion version = usbflash::VersionFromImage(image);
  if (offset && *offset + version.size() > size)
    std::abort();  // a version read past the end of the image
  if (!offset && version != usbflash::BinVersion{0xFF, 0, 0, 0})
    std::abort();  // a version from an image too short to hold one
  for (uint8_t byte : version)
    (void)usbflash::BcdToNumber(byte);
  (void)usbflash::Calc_CRC16(static_cast<int32_t>(size), data);

  constexpr size_t kSealedArea = 0xC000;
  if (size >= kSealedArea) {
    std::vector<uint8_t> copy(data, data + size);
    usbflash::SealImage(copy);
    if (usbflash::Calc_CRC16(kSealedArea - 2, copy.data()) !=
        (copy[kSealedArea - 2] | (copy[kSealedArea - 1] << 8)))
      std::abort();  // the seal does not match the sealed bytes
  }
  return 0;
}
