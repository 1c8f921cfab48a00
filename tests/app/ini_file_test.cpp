/*
 * Checks how CIniFile looks up values in files written to a temporary folder. The cases cover
 * defaults for a missing file, section or key; section and key names matched without regard to
 * case; values trimmed and stripped of one pair of matching quotes; text read as UTF-8 with or
 * without a byte-order mark, UTF-16 in either byte order, or Latin-1; and values longer than 4096
 * characters. The fixture's ini() writes the given bytes as Config.ini and opens that file by its
 * wide path.
 */
#include "app/ini_file.h"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace app {
namespace {

using testing_support::TempFolder;

// Builds a byte-order mark and then two bytes for each character's low 16 bits. For example,
// U+00E4 gives 00 E4 in big-endian order and E4 00 in little-endian order. Only text whose
// characters fit in 16 bits comes out whole, as it does here.
std::string utf16(std::wstring_view text, bool big_endian) {
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (wchar_t c : text) {
    char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

class IniFileTest : public ::testing::Test {
 protected:
  CIniFile ini(std::string_view bytes) {
    // Every call writes to the same name in the same folder.
    return CIniFile(folder_.write("Config.ini", bytes).wstring());
  }
  TempFolder folder_;
};

TEST_F(IniFileTest, MissingFileGivesDefaults) {
  CIniFile missing((folder_.path() / "none.ini").wstring());
  EXPECT_EQ(missing.GetString(L"Setting", L"Language", L""), L"");
  EXPECT_EQ(missing.GetString(L"ENG", L"UpdateNow", L"UpdateNow"), L"UpdateNow");
}

TEST_F(IniFileTest, NamesMatchWithoutCaseValuesAreTrimmedAndUnquoted) {
  CIniFile file =
      ini("; comment\r\n"
          "Outside=1\r\n"
          "  [ setting ]  \r\n"
          "  LANGUAGE  =   eng   \r\n"
          "[ENG]\n"
          "StaticText0 = \"  Version:  \"\n"
          "StaticText1='single'\n"
          "StaticText2=\"unmatched'\n"
          "UpdateNow=\n"
          "Refresh=\"\"\"\n");
  // "Outside=1" comes before any section header, so no section holds it. The spaces inside "[
  // setting ]" are trimmed away, an unmatched quote is kept, and a value of three quotes loses
  // only its outer pair.
  struct Case {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* expected;
  } cases[] = {
      {L"Setting", L"Language", L"eng"},
      {L"SETTING", L"language", L"eng"},
      {L"eng", L"statictext0", L"  Version:  "},
      {L"Eng", L"StaticText1", L"single"},
      {L"ENG", L"StaticText2", L"\"unmatched'"},
      {L"ENG", L"UpdateNow", L""},  // present but empty: not the default
      {L"ENG", L"Refresh", L"\""},
      {L"Setting", L"Outside", L"<default>"},
      {L"Other", L"Language", L"<default>"},
      {L"ENG", L"Missing", L"<default>"},
  };
  // A failure reports the index of its case, taken as the pointer difference into the array.
  for (const Case& c : cases)
    EXPECT_EQ(file.GetString(c.section, c.key, L"<default>"), c.expected)
        << static_cast<int>(&c - cases);
}

// The Latin-1 bytes E4 F6 FC are not valid UTF-8, so that case passes only if the reader falls
// back to Latin-1. The case with the mark has no final newline. The lowercase section name also
// checks case folding.
TEST_F(IniFileTest, ReadsEveryEncodingWeAccept) {
  const std::wstring text = L"[Deutsch]\r\nStaticText0=Aktuelle Version: \u00e4\u00f6\u00fc\r\n";
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"utf-8", "[Deutsch]\r\nStaticText0=Aktuelle Version: \xC3\xA4\xC3\xB6\xC3\xBC\r\n"},
      {"utf-8 with mark",
       "\xEF\xBB\xBF[Deutsch]\nStaticText0=Aktuelle Version: \xC3\xA4\xC3\xB6\xC3\xBC"},
      {"utf-16le", utf16(text, false)},
      {"utf-16be", utf16(text, true)},
      {"latin-1", "[Deutsch]\nStaticText0=Aktuelle Version: \xE4\xF6\xFC\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ini(c.bytes).GetString(L"deutsch", L"StaticText0", L""),
              L"Aktuelle Version: \u00e4\u00f6\u00fc")
        << c.name;
  }
}

TEST_F(IniFileTest, ReturnsLongValuesWhole) {
  // A 9000-character value with a 'y' at index 4095: a value cut off at about 4096 characters
  // would fail the size check or the 'y' check.
  std::string value(9000, 'x');
  value[4095] = 'y';
  CIniFile file = ini("[L]\nKey=" + value + "\n");
  std::wstring read = file.GetString(L"L", L"Key", L"");
  EXPECT_EQ(read.size(), value.size());
  EXPECT_EQ(read[4095], L'y');
}

}  // namespace
}  // namespace app
