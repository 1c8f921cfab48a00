// libosprey.so under QRT_SIMULATE without its simulation library beside it:
// the class object fails with a reason that names the file, and the process
// goes on.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "osprey.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

struct Case {
  const char* name;
  // What lies beside the library copy under the simulation library's name.
  const char* beside;  // null: nothing
  const char* reason;
};

class LibrarySimulationTest : public testing::TestWithParam<Case> {};

TEST_P(LibrarySimulationTest, ClassObjectFailsWithTheReason) {
  ASSERT_NE(std::getenv("QRT_SIMULATE"), nullptr);
  testing_support::TempFolder folder;
  const fs::path library = folder.path() / "libosprey.so";
  fs::copy_file(OSPREY_LIBRARY_FILE, library);
  const fs::path simulation = folder.path() / "libosprey-sim.so";
  if (GetParam().beside != nullptr)
    fs::copy_file(GetParam().beside, simulation);

  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto get_class_object =
      reinterpret_cast<decltype(&DllGetClassObject)>(dlsym(handle, "DllGetClassObject"));
  ASSERT_NE(get_class_object, nullptr);

  void* factory = &folder;
  testing::internal::CaptureStderr();
  EXPECT_EQ(get_class_object(CLSID_Osprey, IID_IClassFactory, &factory), E_FAIL);
  // Asked again, it still refuses rather than run on the real disks.
  EXPECT_EQ(get_class_object(CLSID_Osprey, IID_IClassFactory, &factory), E_FAIL);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(factory, nullptr);
  EXPECT_EQ(errors, "osprey: cannot use the simulation: " + simulation.string() + ": " +
                        GetParam().reason + "\n");
  dlclose(handle);
}

INSTANTIATE_TEST_SUITE_P(
    Beside, LibrarySimulationTest,
    testing::Values(Case{"missing", nullptr, "no such file or directory"},
                    Case{"another_library", OSPREY_LIBRARY_FILE, "not a simulation library"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
