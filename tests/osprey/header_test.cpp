// The public header's identifiers, and the record layout on this machine.

#include "osprey.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

namespace {

static_assert(S_OK == 0 && SELFREG_E_CLASS == static_cast<HRESULT>(0x80040201u));
static_assert(sizeof(HANDLE) == sizeof(void*) && sizeof(BYTE) == 1 && sizeof(WORD) == 2);

// Objects are freed by Release: `delete` through an interface must not compile.
static_assert(!std::is_destructible_v<IUnknown> && !std::is_destructible_v<IClassFactory>);
static_assert(!std::is_destructible_v<IOspreyCtrl> && !std::is_destructible_v<IOspreyCtrl2>);

// The platform's names are the header's own prefixed types.
static_assert(std::is_same_v<BOOL, OSPREY_BOOL> && std::is_same_v<REFIID, OSPREY_REFIID>);

#if UINTPTR_MAX == UINT64_MAX
// The 64-bit layout: every pointer field is 8 bytes and moves what follows.
static_assert(sizeof(USBPortRecord) == 2532);
static_assert(offsetof(USBPortRecord, driverKeyName) == 1068);
static_assert(offsetof(USBPortRecord, disk) == 1848);
static_assert(sizeof(UFDBlockMapSet) == 259);
static_assert(sizeof(UFDBlockMap) == 102);
static_assert(sizeof(UFDBlockTable) == 12);
static_assert(sizeof(FSParamRecord) == 54);
#endif

TEST(PublicHeader, IdentifiersAreTheRegisteredOnes) {
  const GUID clsid = {0x122C1792, 0xEFF7, 0x44CA, {0xBD, 0x5B, 0xCB, 0xD1, 0x11, 0xFE, 0xAC, 0xEF}};
  const GUID ctrl = {0x07EEE1DA, 0xA7B7, 0x408A, {0xA3, 0x84, 0x0D, 0xEC, 0xDE, 0xEE, 0x92, 0x7A}};
  const GUID ctrl2 = {0x0D201F1E, 0xDBB7, 0x4337, {0xBA, 0xD6, 0xF9, 0x65, 0x5F, 0x4D, 0xAA, 0x1A}};
  EXPECT_TRUE(IsEqualGUID(CLSID_Osprey, clsid));
  EXPECT_TRUE(IsEqualGUID(IID_IOspreyCtrl, ctrl));
  EXPECT_TRUE(IsEqualGUID(IID_IOspreyCtrl2, ctrl2));
  EXPECT_EQ(INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(-1));
}

}  // namespace
