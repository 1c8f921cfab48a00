#include "platform/text/text.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(Text, AnyBytesSurviveWideAndUtf16) {
  const std::string cases[] = {
      "plain",
      "Gr\xc3\xbc\xc3\x9f\x65 \xe4\xb8\xad \xf0\x9f\x98\x80",  // valid UTF-8, 4-byte sequence
      "d\xC0\xAFimg.bin",                                      // overlong '/'
      "\xFF\xFE",                                              // never UTF-8
      "lat\xE9img.bin",                                        // Latin-1
      "\xE9\xAF",                                              // lead with a bad follower
      "\xED\xB2\x80",                                          // an encoded surrogate
      "\xF4\x90\x80\x80",                                      // above U+10FFFF
      "cut \xE4\xB8",                                          // sequence cut at the end
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(narrow(widen(bytes)), bytes);
    EXPECT_EQ(from_utf16(to_utf16(bytes)), bytes);
  }
  // Distinct names stay distinct: the overlong '/' is not a separator.
  EXPECT_NE(widen("d\xC0\xAFimg.bin"), widen("d/img.bin"));
  EXPECT_EQ(widen("d\xC0\xAFimg.bin").find(L'/'), std::wstring::npos);
}

TEST(Text, ValidTextConvertsAsUnicode) {
  EXPECT_EQ(widen("\xc3\xa9\xf0\x9f\x98\x80"), L"\u00e9\U0001F600");
  EXPECT_EQ(narrow(L"\u00e9"), "\xc3\xa9");
  EXPECT_EQ(to_utf16("\xf0\x9f\x98\x80"), u"\U0001F600");
  EXPECT_EQ(from_utf16(u"x\U0001F600"), "x\xf0\x9f\x98\x80");
  EXPECT_EQ(from_utf16(static_cast<const char16_t*>(nullptr)), "");
  // A lone surrogate that no byte stands for cannot name a file: U+FFFD.
  EXPECT_EQ(from_utf16(u"\xD800!"), "\xEF\xBF\xBD!");
}

TEST(Text, CaseIsIgnoredInEveryScript) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    bool equal;
  } cases[] = {
      {L"Fran\u00e7ais", L"FRAN\u00c7AIS", true},
      {L"\u0395\u039b\u039b\u0397\u039d\u0399\u039a\u0391",
       L"\u03b5\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03b1", true},
      {L"\u0440\u0443\u0441", L"\u0420\u0423\u0421", true},
      {L"\u03c3", L"\u03c2", true},  // final sigma folds with sigma
      {L"eng", L"ENG", true},
      {L"e", L"\u00e9", false},
      {L"ab", L"abc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(equal_ignoring_case(c.a, c.b), c.equal);
  }
}

TEST(Text, TextFilesByTheirMark) {
  EXPECT_EQ(decode_text_file("\xEF\xBB\xBF"
                             "caf\xc3\xa9"),
            L"caf\u00e9");
  EXPECT_EQ(decode_text_file("caf\xe9"), L"caf\u00e9");  // old code page: Latin-1
  EXPECT_EQ(decode_text_file(std::string("\xFF\xFE"
                                         "a\0\x3D\xD8\x00\xDE",
                                         8)),
            L"a\U0001F600");
  EXPECT_EQ(decode_text_file(std::string("\xFE\xFF\0a\0\xE9", 6)), L"a\u00e9");
}

}  // namespace
}  // namespace platform::text
