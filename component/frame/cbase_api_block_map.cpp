// Block maps of the NAND production steps.

#include "component/frame/cbase_api.h"
#include "component/nand/ufd_block_map.h"

namespace osprey::frame {

// The counts are forwarded unchanged to nand::create_block_map_set; the set it returns is what
// DeleteUFDBlockMap later takes.
UFDBlockMapSet* CBaseAPI::CreateUFDBlockMap(BYTE lunCount, BYTE ceCount, BYTE chCount,
                                            DWORD entries) {
  return nand::create_block_map_set(lunCount, ceCount, chCount, entries);
}

void CBaseAPI::DeleteUFDBlockMap(UFDBlockMapSet* set) {
  nand::delete_block_map_set(set);
}

// One bit is addressed by chip (ce, ch), then by byte within that chip's map, then by bit within
// the byte. All arguments are forwarded to nand unchanged.
void CBaseAPI::SetUFDBlockMap(UFDBlockMap* map, BYTE ce, BYTE ch, DWORD byteIndex, BYTE bit,
                              BYTE value) {
  nand::set_block_bit(map, ce, ch, byteIndex, bit, value);
}

BYTE CBaseAPI::GetUFDBlockMap(UFDBlockMap* map, BYTE ce, BYTE ch, DWORD byteIndex, BYTE bit) {
  return nand::get_block_bit(map, ce, ch, byteIndex, bit);
}

}  // namespace osprey::frame
