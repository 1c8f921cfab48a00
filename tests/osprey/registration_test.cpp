// Self-registration under HKEY_CLASSES_ROOT\CLSID.

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/registry/registry.h"
#include "platform/trace/trace.h"
#include "tests/osprey/component_fixture.h"

namespace {

namespace reg = platform::registry;
namespace trace = platform::trace;

constexpr char kClassKey[] = "CLSID\\{122C1792-EFF7-44CA-BD5B-CBD111FEACEF}";

// Linked into this program, the component's own file is the test binary.
std::string own_file() {
  std::unique_ptr<char, decltype(&std::free)> path(realpath("/proc/self/exe", nullptr), &std::free);
  return path ? path.get() : "";
}

class Registration : public ::testing::Test {
 protected:
  // The key's default value, its value count, or nullopt when it is missing.
  struct KeyContents {
    std::string default_text;
    int values = 0;
  };
  std::optional<KeyContents> contents(const std::string& subkey) {
    reg::Key key;
    if (registry_.open_key(reg::HKEY_CLASSES_ROOT, subkey, reg::KEY_READ, &key) !=
        reg::ERROR_SUCCESS)
      return std::nullopt;
    KeyContents result;
    reg::Value value;
    if (registry_.query_value(key, "", &value) == reg::ERROR_SUCCESS) {
      EXPECT_EQ(value.type, reg::REG_SZ);
      result.default_text = value.as_string();
    }
    std::string name;
    while (registry_.enum_value(key, result.values, &name, &value) == reg::ERROR_SUCCESS)
      ++result.values;
    return result;
  }

  reg::Registry registry_{":memory:"};
  reg::ScopedRegistry scope_{registry_};
};

TEST_F(Registration, WritesTheClassKeyAndTheLibraryPathOnly) {
  trace::Capture capture;
  EXPECT_EQ(DllRegisterServer(), S_OK);
  EXPECT_EQ(capture.debug_lines(),
            (std::vector<std::string>{"Entry DllRegistrServer", "Entry RegistrServer"}));

  auto class_key = contents(kClassKey);
  ASSERT_TRUE(class_key);
  EXPECT_EQ(class_key->default_text, "QRT Base API Component");
  EXPECT_EQ(class_key->values, 1);
  auto server_key = contents(std::string(kClassKey) + "\\InprocServer32");
  ASSERT_TRUE(server_key);
  EXPECT_EQ(server_key->default_text, own_file());
  EXPECT_EQ(server_key->values, 1);

  reg::Key key;
  ASSERT_EQ(registry_.open_key(reg::HKEY_CLASSES_ROOT, kClassKey, reg::KEY_READ, &key),
            reg::ERROR_SUCCESS);
  std::string name;
  EXPECT_EQ(registry_.enum_key(key, 1, &name), reg::ERROR_NO_MORE_ITEMS);

  // Registering again changes nothing.
  EXPECT_EQ(DllRegisterServer(), S_OK);
  EXPECT_EQ(contents(kClassKey)->values, 1);
}

TEST_F(Registration, UnregisterDeletesTheWholeTreeAndAMissingKeyIsFine) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  // Whatever else was put under the class key goes too.
  reg::Key deep;
  ASSERT_EQ(registry_.create_key(reg::HKEY_CLASSES_ROOT,
                                 std::string(kClassKey) + "\\InprocServer32\\a\\b",
                                 reg::REG_OPTION_NON_VOLATILE, reg::KEY_ALL_ACCESS, &deep),
            reg::ERROR_SUCCESS);
  ASSERT_EQ(registry_.create_key(reg::HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\ProgID",
                                 reg::REG_OPTION_NON_VOLATILE, reg::KEY_ALL_ACCESS, &deep),
            reg::ERROR_SUCCESS);

  trace::Capture capture;
  EXPECT_EQ(DllUnregisterServer(), S_OK);
  EXPECT_EQ(capture.debug_lines(), std::vector<std::string>{"Entry DllUnregistrServer"});
  EXPECT_FALSE(contents(kClassKey));
  EXPECT_TRUE(contents("CLSID"));

  EXPECT_EQ(DllUnregisterServer(), S_OK);
}

TEST(RegistrationFailure, ReportsAStoreThatCannotBeWritten) {
  reg::Registry broken("/proc/osprey-no-such-folder/registry.db");
  ASSERT_NE(broken.status(), reg::ERROR_SUCCESS);
  reg::ScopedRegistry scope(broken);
  EXPECT_EQ(DllRegisterServer(), SELFREG_E_CLASS);
  EXPECT_EQ(DllUnregisterServer(), S_OK);
}

}  // namespace
