/*
 * Checks render_reg_query, which prints a key in the layout of a registry query. First a blank
 * line, then the full key path with the long root name. Next come the values, each indented four
 * spaces with its name, type and data separated by four spaces. Then either the subkey paths or,
 * when recursing, each subkey's own block. Also checks that parse_key_path accepts short and long
 * root names in any case, and that format_key_path writes the long name.
 */
#include "platform/registry/reg_query.h"

#include <gtest/gtest.h>

#include "platform/registry/key_path.h"

namespace reg = platform::registry;
using reg::Key;
using reg::Value;

namespace {

class RegQueryTest : public testing::Test {
 protected:
  // Builds one key with a default string value and two subkeys. "Other" holds one value of each
  // remaining type, so the recursive test covers every rendering.
  void SetUp() override {
    Key clsid = create(reg::HKEY_CLASSES_ROOT, "CLSID\\{122C1792-EFF7-44CA-BD5B-CBD111FEACEF}");
    set(clsid, "", Value::sz("QRT Base API Component"));
    set(create(clsid, "InprocServer32"), "", Value::sz("/usr/lib/libosprey.so"));
    Key other = create(clsid, "Other");
    set(other, "Count", Value::dword(26));
    set(other, "Bytes", Value::binary({0x01, 0xAB, 0x00}));
    set(other, "Paths", Value::multi_sz({"a", "b"}));
    set(other, "Expand", Value::expand_sz("%TEMP%"));
  }

  Key create(const Key& parent, const char* path) {
    Key key;
    EXPECT_EQ(registry_.create_key(parent, path, 0, reg::KEY_ALL_ACCESS, &key), reg::ERROR_SUCCESS);
    return key;
  }
  void set(const Key& key, const char* name, const Value& value) {
    EXPECT_EQ(registry_.set_value(key, name, value), reg::ERROR_SUCCESS);
  }

  // Each fixture gets its own in-memory store, so the tests cannot see one another's keys.
  reg::Registry registry_{":memory:"};
};

// Without recursion, the subkeys appear only as full paths after a blank line. Their values are
// not shown.
TEST_F(RegQueryTest, ListsValuesThenSubkeyPaths) {
  std::string out;
  ASSERT_EQ(reg::render_reg_query(registry_, "HKCR\\CLSID\\{122C1792-EFF7-44CA-BD5B-CBD111FEACEF}",
                                  false, &out),
            reg::ERROR_SUCCESS);
  EXPECT_EQ(out,
            "\n"
            "HKEY_CLASSES_ROOT\\CLSID\\{122C1792-EFF7-44CA-BD5B-CBD111FEACEF}\n"
            "    (Default)    REG_SZ    QRT Base API Component\n"
            "\n"
            "HKEY_CLASSES_ROOT\\CLSID\\{122C1792-EFF7-44CA-BD5B-CBD111FEACEF}\\InprocServer32\n"
            "HKEY_CLASSES_ROOT\\CLSID\\{122C1792-EFF7-44CA-BD5B-CBD111FEACEF}\\Other\n");
}

// The key was created under HKEY_CLASSES_ROOT but is reached here through
// HKEY_LOCAL_MACHINE\Software\Classes, and its path prints as given. The value data shows the
// formats: Count 26 prints as 0x1a, binary bytes as uppercase hex pairs with no separators, and a
// multi-string as its items joined by a literal \0.
TEST_F(RegQueryTest, RecursesIntoSubkeysWithEveryType) {
  std::string out;
  ASSERT_EQ(reg::render_reg_query(registry_,
                                  "HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\"
                                  "{122C1792-EFF7-44CA-BD5B-CBD111FEACEF}",
                                  true, &out),
            reg::ERROR_SUCCESS);
  const std::string key =
      "HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{122C1792-EFF7-44CA-BD5B-CBD111FEACEF}";
  EXPECT_EQ(out, "\n" + key +
                     "\n"
                     "    (Default)    REG_SZ    QRT Base API Component\n"
                     "\n" +
                     key +
                     "\\InprocServer32\n"
                     "    (Default)    REG_SZ    /usr/lib/libosprey.so\n"
                     "\n" +
                     key +
                     "\\Other\n"
                     "    Count    REG_DWORD    0x1a\n"
                     "    Bytes    REG_BINARY    01AB00\n"
                     "    Paths    REG_MULTI_SZ    a\\0b\n"
                     "    Expand    REG_EXPAND_SZ    %TEMP%\n");
}

// A missing key clears the output rather than leaving "stale" in it. An unknown root name is a bad
// parameter rather than a missing key.
TEST_F(RegQueryTest, ReportsMissingKeysAndUnknownRoots) {
  std::string out = "stale";
  EXPECT_EQ(reg::render_reg_query(registry_, "HKLM\\Nothing\\Here", false, &out),
            reg::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(out, "");
  EXPECT_EQ(reg::render_reg_query(registry_, "HKEY_NOWHERE\\X", false, &out),
            reg::ERROR_INVALID_PARAMETER);
}

TEST(KeyPath, ParsesEitherRootNameInAnyCase) {
  struct Case {
    const char* text;
    std::optional<reg::KeyPath> expected;
  };
  // "HKLM" alone gives an empty subpath, and a trailing backslash is dropped. "MACHINE" counts as
  // the local machine, while "HKU" is not accepted. A root name must end at a backslash or the end
  // of the text, so "HKLMX" fails.
  const Case cases[] = {
      {"HKEY_CLASSES_ROOT\\CLSID\\{X}", reg::KeyPath{reg::Root::kClassesRoot, "CLSID\\{X}"}},
      {"hkcr\\CLSID", reg::KeyPath{reg::Root::kClassesRoot, "CLSID"}},
      {"HKLM", reg::KeyPath{reg::Root::kLocalMachine, ""}},
      {"HKLM\\SYSTEM\\", reg::KeyPath{reg::Root::kLocalMachine, "SYSTEM"}},
      {"hkey_current_user\\Software", reg::KeyPath{reg::Root::kCurrentUser, "Software"}},
      {"MACHINE\\SYSTEM\\Enum", reg::KeyPath{reg::Root::kLocalMachine, "SYSTEM\\Enum"}},
      {"HKU\\x", std::nullopt},
      {"", std::nullopt},
      {"HKLMX\\a", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reg::parse_key_path(c.text), c.expected) << c.text;
  // Formatting always uses the long root name, whatever spelling was parsed.
  EXPECT_EQ(reg::format_key_path({reg::Root::kLocalMachine, "SOFTWARE\\Classes"}),
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes");
}

}  // namespace
