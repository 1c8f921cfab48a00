#pragma once
// The binary interface of our COM layer: identifiers, status codes and the
// two base interfaces. The component's public header must carry them for its
// clients in one file, so they are defined there once and taken from there.
// Interfaces are abstract classes with only pure virtual methods in slot
// order and no virtual destructor, so their vtable is the COM vtable and a C
// client calling through lpVtbl works.

#include "osprey.h"
