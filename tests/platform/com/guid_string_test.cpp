/*
 * Tests conversion between GUIDs and the registry text form: braces around 8-4-4-4-12 hex digits,
 * written in upper case. Parsing takes either case of hex digit, keeps the platform's in-memory
 * byte order, and refuses any other shape. The wide-character calls StringFromGUID2 and
 * CLSIDFromString follow the same form.
 */
#include "platform/com/guid_string.h"

#include <gtest/gtest.h>

#include <cstring>

namespace com = platform::com;

namespace {

constexpr CLSID kComponent = {
    0x122C1792, 0xEFF7, 0x44CA, {0xBD, 0x5B, 0xCB, 0xD1, 0x11, 0xFE, 0xAC, 0xEF}};

TEST(GuidString, RoundTripsThroughTheRegistryForm) {
  struct Case {
    GUID guid;
    const char* text;
  };
  // The all-FF case covers the largest value of every field.
  const Case cases[] = {
      {kComponent, "{122C1792-EFF7-44CA-BD5B-CBD111FEACEF}"},
      {IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
      {IID_IClassFactory, "{00000001-0000-0000-C000-000000000046}"},
      {{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
       "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(com::guid_to_string(c.guid), c.text);
    std::optional<GUID> parsed = com::guid_from_string(c.text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, c.guid);
  }
}

// The first three fields are stored least significant byte first, so 0x122C1792 is laid out as 92
// 17 2C 12. The last eight bytes are stored in text order. A lowercase input still comes back in
// upper case.
TEST(GuidString, KeepsThePlatformByteLayout) {
  std::optional<GUID> guid = com::guid_from_string("{122c1792-eff7-44ca-bd5b-cbd111feacef}");
  ASSERT_TRUE(guid);
  const uint8_t expected[16] = {0x92, 0x17, 0x2C, 0x12, 0xF7, 0xEF, 0xCA, 0x44,
                                0xBD, 0x5B, 0xCB, 0xD1, 0x11, 0xFE, 0xAC, 0xEF};
  EXPECT_EQ(std::memcmp(&*guid, expected, 16), 0);
  EXPECT_EQ(com::guid_to_string(*guid), "{122C1792-EFF7-44CA-BD5B-CBD111FEACEF}");
}

TEST(GuidString, RefusesAnythingButTheRegistryForm) {
  const char* bad[] = {
      "",
      "122C1792-EFF7-44CA-BD5B-CBD111FEACEF",     // no braces
      "{122C1792-EFF7-44CA-BD5B-CBD111FEACEF",    // no closing brace
      "{122C1792-EFF7-44CA-BD5B-CBD111FEACEF}x",  // trailing text
      "{122C1792-EFF7-44CA-BD5BCCBD111FEACEF}",   // dash missing
      "{122C1792-EFF7-44CA-BD5B-CBD111FEACEG}",   // not hex
      "{122C1792+EFF7-44CA-BD5B-CBD111FEACEF}",
  };
  for (const char* text : bad)
    EXPECT_FALSE(com::guid_from_string(text)) << text;
}

TEST(GuidString, WideConversionsFollowThePlatform) {
  char16_t buffer[39];
  // The text needs 38 characters plus the terminator. With 38 slots nothing is written and 0 is
  // returned. With 39, the count returned includes the terminator.
  EXPECT_EQ(StringFromGUID2(kComponent, buffer, 38), 0);  // no room for the zero
  ASSERT_EQ(StringFromGUID2(kComponent, buffer, 39), 39);
  EXPECT_EQ(std::u16string(buffer), u"{122C1792-EFF7-44CA-BD5B-CBD111FEACEF}");

  CLSID parsed{};
  EXPECT_EQ(CLSIDFromString(buffer, &parsed), S_OK);
  EXPECT_EQ(parsed, kComponent);
  // The refused string is one hex digit short. A refused string leaves parsed all zero, as the
  // next check shows. A non-ASCII letter does not count as a hex digit, and a null string gives
  // E_POINTER.
  EXPECT_EQ(CLSIDFromString(u"{122C1792-EFF7-44CA-BD5B-CBD111FEACE}", &parsed), E_INVALIDARG);
  EXPECT_EQ(parsed, CLSID{});
  EXPECT_EQ(CLSIDFromString(u"{122C1792-EFF7-44CA-BD5B-CBD111FEAC\u00C9F}", &parsed), E_INVALIDARG);
  EXPECT_EQ(CLSIDFromString(nullptr, &parsed), E_POINTER);
}

}  // namespace
