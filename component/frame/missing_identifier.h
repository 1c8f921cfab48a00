#pragma once
// C clients pass class and interface identifiers by pointer, so the reference
// the C++ side receives may be bound to null. The compiler assumes it never
// is and would drop a plain test: the address is hidden from it first. Callers
// pass the address (&id), as passing the reference on would bind it to null.

#include "osprey.h"

namespace osprey::frame {

inline bool identifier_missing(const GUID* address) {
  asm("" : "+r"(address));
  return address == nullptr;
}

}  // namespace osprey::frame
