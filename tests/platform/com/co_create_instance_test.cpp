/*
 * Tests the in-process COM runtime against a registry made current by ScopedRegistry, most often
 * an in-memory one. register_class writes the CLSID key and puts the server library path in
 * InprocServer32's default value. The tests then check creation and library unloading, and the
 * HRESULT for each way creation can fail, with the out pointer nulled on every failure. They also
 * check lookup in the machine's and the user's registry files, and CoInitializeEx's per-thread
 * counting. Unregistered creation is also tried on a thread that has not called CoInitializeEx.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/com/com_runtime.h"
#include "platform/com/guid_string.h"
#include "platform/registry/registry.h"
#include "tests/platform/com/test_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unprivileged_child.h"

namespace reg = platform::registry;

namespace {

// RTLD_NOLOAD returns a handle only if the library is already loaded, and never loads it. The
// dlclose drops the reference this check took, so the check itself keeps nothing loaded.
bool library_loaded(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr)
    dlclose(handle);
  return handle != nullptr;
}

// COM is initialised as an apartment thread for each test. registry_ is declared before scope_, so
// the in-memory registry exists before it is made current, and scope_ ends before registry_ is
// destroyed.
class CoCreateInstanceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  }
  void TearDown() override { CoUninitialize(); }

  reg::Registry registry_{":memory:"};
  reg::ScopedRegistry scope_{registry_};
};

// Registers the test class; with no path, the class key has no InprocServer32.
// `classes` is the classes key below `root`, with its backslash.
void register_class(reg::Registry& registry, std::optional<std::string> library_path,
                    const reg::Key& root = reg::HKEY_CLASSES_ROOT,
                    const std::string& classes = "") {
  // The key path is classes + "CLSID\\{GUID}", for example "SOFTWARE\\Classes\\CLSID\\{...}" under
  // HKEY_LOCAL_MACHINE. A failed ASSERT returns from this function only, not from the test.
  reg::Key class_key;
  ASSERT_EQ(registry.create_key(
                root, classes + "CLSID\\" + platform::com::guid_to_string(CLSID_TestAdder),
                reg::REG_OPTION_NON_VOLATILE, reg::KEY_ALL_ACCESS, &class_key),
            reg::ERROR_SUCCESS);
  if (!library_path)
    return;
  reg::Key server_key;
  ASSERT_EQ(registry.create_key(class_key, "InprocServer32", reg::REG_OPTION_NON_VOLATILE,
                                reg::KEY_ALL_ACCESS, &server_key),
            reg::ERROR_SUCCESS);
  // The server path goes in the key's unnamed value, given as "".
  ASSERT_EQ(registry.set_value(server_key, "", reg::Value::sz(*library_path)), reg::ERROR_SUCCESS);
}

TEST_F(CoCreateInstanceTest, CreatesTheRegisteredClassAndKeepsItsLibraryWhileObjectsLive) {
  register_class(registry_, TEST_SERVER_PATH);
  ITestAdder* adder = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_ITestAdder,
                             reinterpret_cast<void**>(&adder)),
            S_OK);
  ASSERT_NE(adder, nullptr);
  EXPECT_EQ(adder->Add(40, 2), 42);

  // While adder lives, the server's DllCanUnloadNow reports S_FALSE, so the library stays loaded
  // and adder keeps working. After the last Release, the next CoFreeUnusedLibraries unloads it.
  CoFreeUnusedLibraries();
  EXPECT_TRUE(library_loaded(TEST_SERVER_PATH));
  EXPECT_EQ(adder->Add(1, 1), 2);

  EXPECT_EQ(adder->Release(), 0u);
  CoFreeUnusedLibraries();
  EXPECT_FALSE(library_loaded(TEST_SERVER_PATH));
}

// The first case sets register_anything to false, so its "" path is never written and the class
// key is absent.
TEST_F(CoCreateInstanceTest, ReportsWhyNoObjectCameBack) {
  struct Case {
    const char* name;
    std::optional<std::string> registered;  // nullopt: class key without a server path
    bool register_anything;
    IUnknown* outer;
    DWORD context;
    IID iid;
    HRESULT expected;
  };
  // Only compared with null by the server, never called.
  IUnknown* some_outer = reinterpret_cast<IUnknown*>(&registry_);
  // The loader would wait on it for a writer.
  const testing_support::TempFolder folder;
  const std::string fifo = (folder.path() / "libfifo.so").string();
  // The FIFO case expects CO_E_DLLNOTFOUND. This means the runtime reports the FIFO as a missing
  // library instead of handing it to the loader.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Relative paths are refused with E_ACCESSDENIED even if such a library could be found. Asking
  // for IID_IClassFactory fails with E_NOINTERFACE because the created object offers only IUnknown
  // and ITestAdder. A context without the in-process bit finds no usable registration.
  const Case cases[] = {
      {"class not registered", "", false, nullptr, CLSCTX_INPROC_SERVER, IID_ITestAdder,
       REGDB_E_CLASSNOTREG},
      {"no InprocServer32", std::nullopt, true, nullptr, CLSCTX_INPROC_SERVER, IID_ITestAdder,
       REGDB_E_CLASSNOTREG},
      {"empty server path", "", true, nullptr, CLSCTX_INPROC_SERVER, IID_ITestAdder,
       REGDB_E_CLASSNOTREG},
      {"relative path refused", "libcom_test_server.so", true, nullptr, CLSCTX_INPROC_SERVER,
       IID_ITestAdder, E_ACCESSDENIED},
      {"dot-relative path refused", "./libcom_test_server.so", true, nullptr, CLSCTX_INPROC_SERVER,
       IID_ITestAdder, E_ACCESSDENIED},
      {"library missing", "/nonexistent/libnothing.so", true, nullptr, CLSCTX_INPROC_SERVER,
       IID_ITestAdder, CO_E_DLLNOTFOUND},
      {"library path a FIFO", fifo, true, nullptr, CLSCTX_INPROC_SERVER, IID_ITestAdder,
       CO_E_DLLNOTFOUND},
      {"no DllGetClassObject", TEST_NO_ENTRY_PATH, true, nullptr, CLSCTX_INPROC_SERVER,
       IID_ITestAdder, CO_E_ERRORINDLL},
      {"interface not offered", TEST_SERVER_PATH, true, nullptr, CLSCTX_INPROC_SERVER,
       IID_IClassFactory, E_NOINTERFACE},
      {"aggregation", TEST_SERVER_PATH, true, some_outer, CLSCTX_INPROC_SERVER, IID_ITestAdder,
       CLASS_E_NOAGGREGATION},
      {"no in-process context", TEST_SERVER_PATH, true, nullptr, 0x4 /* local server */,
       IID_ITestAdder, REGDB_E_CLASSNOTREG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case makes its own empty registry current, nested inside the fixture's scope, so
    // earlier cases' keys do not carry over.
    reg::Registry registry(":memory:");
    reg::ScopedRegistry scope(registry);
    if (c.register_anything)
      register_class(registry, c.registered);
    // Starting from a non-null value proves that the call itself set the pointer to null on
    // failure.
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CoCreateInstance(CLSID_TestAdder, c.outer, c.context, c.iid, &object), c.expected);
    EXPECT_EQ(object, nullptr);
  }
  // A library refused for lacking DllGetClassObject must not stay loaded.
  EXPECT_FALSE(library_loaded(TEST_NO_ENTRY_PATH));
}

TEST_F(CoCreateInstanceTest, NeedsAnOutPointer) {
  register_class(registry_, TEST_SERVER_PATH);
  EXPECT_EQ(
      CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_ITestAdder, nullptr),
      E_POINTER);
}

// Registered by root in the machine's file, the class is created by an
// ordinary user's process; registered in a user's own file, by that user.
TEST(CoCreateInstanceFiles, FindsAClassInTheMachinesFileOrInTheUsers) {
  // The folder is opened to mode 0755 so the unprivileged child can reach the machine file. The
  // machine file is written here by the test's own user.
  testing_support::TempFolder temp;
  std::filesystem::permissions(temp.path(), std::filesystem::perms(0755));
  const reg::StoreLocations locations{(temp.path() / "machine" / "registry.db").string(),
                                      (temp.path() / "user" / "registry.db").string()};
  // Returns 0 when creation works and Add(40, 2) gives 42, 1 when COM cannot be initialised, and 2
  // otherwise.
  auto create = [&]() -> int {
    reg::Registry registry(locations);
    reg::ScopedRegistry scope(registry);
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
      return 1;
    ITestAdder* adder = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_ITestAdder,
                                  reinterpret_cast<void**>(&adder));
    int result = hr == S_OK && adder->Add(40, 2) == 42 ? 0 : 2;
    if (adder != nullptr)
      adder->Release();
    CoUninitialize();
    return result;
  };
  {
    reg::Registry registry(locations);
    register_class(registry, TEST_SERVER_PATH, reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\");
  }
  // Registering under HKEY_LOCAL_MACHINE writes only the machine file, not the user's.
  EXPECT_FALSE(std::filesystem::exists(locations.user));
  EXPECT_EQ(testing_support::run_unprivileged(create), 0);

  std::filesystem::remove(locations.machine);
  // With the machine file gone, the class is no longer found. Registering it under
  // HKEY_CURRENT_USER then makes creation work again.
  EXPECT_NE(create(), 0);
  {
    reg::Registry registry(locations);
    register_class(registry, TEST_SERVER_PATH, reg::HKEY_CURRENT_USER, "Software\\Classes\\");
  }
  EXPECT_EQ(create(), 0);
}

// A new thread starts uninitialised, so creation fails with CO_E_NOTINITIALIZED. A repeated init
// with the same model returns S_FALSE and adds to the count. A different model is refused with
// RPC_E_CHANGED_MODE while the thread is initialised, and the two CoUninitialize calls undo the
// two successful inits. An unknown flag value gives E_INVALIDARG.
TEST(CoInitializeEx, CountsPerThreadAndKeepsTheFirstModel) {
  std::thread([] {
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_ITestAdder, &object),
        CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    CoUninitialize();
    // Fully uninitialised: a new model may be chosen.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, 0x100), E_INVALIDARG);
  }).join();
}

}  // namespace
