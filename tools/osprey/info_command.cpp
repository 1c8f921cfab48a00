/*
 * Checks that the component can be reached through COM. It creates one object for each of two
 * interfaces, explains on standard error why creation failed, runs LinkTest on the first object
 * when it exists, and prints the results as text or JSON. COM is set up before the objects and
 * shut down only after the inner block has released them. The exit status is 0 only when both
 * objects were created.
 */
#include "tools/osprey/info_command.h"

#include <cstdio>
#include <optional>
#include <string>

#include "osprey.h"
#include "platform/com/com_runtime.h"
#include "platform/com/guid_string.h"
#include "tools/osprey/json_output.h"
#include "tools/osprey/registry_problem.h"

namespace osprey::tool {
namespace {

constexpr BYTE kLinkProbe = 0x55;

// One object asked of the class: what came back, and the object when created.
template <typename Interface>
struct Created {
  const char* name;
  const GUID& iid;
  HRESULT result = S_OK;
  Interface* object = nullptr;

  // Creation happens in the constructor. On failure object is forced to null, so the destructor
  // and callers can test object rather than result.
  Created(const char* interface_name, const GUID& interface_id)
      : name(interface_name), iid(interface_id) {
    result = CoCreateInstance(CLSID_Osprey, nullptr, CLSCTX_INPROC_SERVER, iid,
                              reinterpret_cast<void**>(&object));
    if (FAILED(result))
      object = nullptr;
  }
  ~Created() {
    if (object != nullptr)
      object->Release();
  }
  Created(const Created&) = delete;
  Created& operator=(const Created&) = delete;

  std::string result_text() const {
    char text[16];
    // Eight hex digits, so the code reads the same in text and in JSON.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
  }
  void print() const {
    std::printf("%-13s %s: %s%s\n", name, platform::com::guid_to_string(iid).c_str(),
                result_text().c_str(), object != nullptr ? " created" : " not created");
  }
  nlohmann::json to_json() const {
    return {{"interface", name},
            {"iid", platform::com::guid_to_string(iid)},
            {"result", result_text()},
            {"created", object != nullptr}};
  }
};

}  // namespace

int run_info(bool json) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    std::fprintf(stderr, "osprey: COM cannot be initialised\n");
    return 1;
  }
  bool created = false;
  {
    const Created<IOspreyCtrl> ctrl("IOspreyCtrl", IID_IOspreyCtrl);
    const Created<IOspreyCtrl2> ctrl2("IOspreyCtrl2", IID_IOspreyCtrl2);
    created = ctrl.object != nullptr && ctrl2.object != nullptr;
    // A class-not-registered answer for either interface leads to reading the class registry; if
    // it cannot be read, that problem is reported in place of the advice to register.
    const bool not_found =
        ctrl.result == REGDB_E_CLASSNOTREG || ctrl2.result == REGDB_E_CLASSNOTREG;
    const std::optional<std::string> unreadable =
        not_found ? registry_read_problem(platform::registry::Root::kClassesRoot) : std::nullopt;
    if (unreadable)
      std::fprintf(stderr, "osprey: the registration cannot be read: %s\n", unreadable->c_str());
    else if (not_found)
      std::fprintf(stderr, "osprey: the component is not registered; run: osprey register\n");
    else if (!created)
      std::fprintf(stderr,
                   "osprey: the component's objects cannot be created; check the library "
                   "registered under InprocServer32 (osprey reg query)\n");
    // LinkTest gets the probe by pointer, and the value after the call is what is shown as
    // returned, beside the constant sent. Without a first object the answer stays 0 and no link
    // test is shown.
    BYTE probe = kLinkProbe;
    const int32_t answer = ctrl.object != nullptr ? ctrl.object->LinkTest(&probe) : 0;
    const std::string class_id = platform::com::guid_to_string(CLSID_Osprey);
    if (json) {
      nlohmann::json info = {{"class", class_id}, {"objects", {ctrl.to_json(), ctrl2.to_json()}}};
      if (ctrl.object != nullptr)
        info["link_test"] = {{"sent", kLinkProbe}, {"returned", probe}, {"result", answer}};
      print_json(info);
    } else {
      std::printf("Class %s\n", class_id.c_str());
      ctrl.print();
      ctrl2.print();
      if (ctrl.object != nullptr)
        std::printf("LinkTest      0x%02X -> 0x%02X, result %d\n", kLinkProbe, probe, answer);
    }
  }
  CoUninitialize();
  return created ? 0 : 1;
}

}  // namespace osprey::tool
