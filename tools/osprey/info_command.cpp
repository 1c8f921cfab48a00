#include "tools/osprey/info_command.h"

#include <cstdio>

#include "osprey.h"
#include "platform/com/com_runtime.h"
#include "platform/com/guid_string.h"

namespace osprey::tool {
namespace {

// Creates one object and shows the answer; null when it was not created.
template <typename Interface>
Interface* create(REFIID riid, const char* name, HRESULT* result) {
  Interface* object = nullptr;
  *result = CoCreateInstance(CLSID_Osprey, nullptr, CLSCTX_INPROC_SERVER, riid,
                             reinterpret_cast<void**>(&object));
  std::printf("%-13s %s: 0x%08X%s\n", name, platform::com::guid_to_string(riid).c_str(),
              static_cast<unsigned>(*result), SUCCEEDED(*result) ? " created" : " not created");
  return SUCCEEDED(*result) ? object : nullptr;
}

}  // namespace

int run_info() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    std::fprintf(stderr, "osprey: COM cannot be initialised\n");
    return 1;
  }
  std::printf("Class %s\n", platform::com::guid_to_string(CLSID_Osprey).c_str());
  HRESULT result = S_OK;
  HRESULT result2 = S_OK;
  IOspreyCtrl* ctrl = create<IOspreyCtrl>(IID_IOspreyCtrl, "IOspreyCtrl", &result);
  IOspreyCtrl2* ctrl2 = create<IOspreyCtrl2>(IID_IOspreyCtrl2, "IOspreyCtrl2", &result2);
  if (result == REGDB_E_CLASSNOTREG || result2 == REGDB_E_CLASSNOTREG)
    std::fprintf(stderr, "osprey: the component is not registered; run: osprey register\n");
  else if (FAILED(result) || FAILED(result2))
    std::fprintf(stderr,
                 "osprey: the component's objects cannot be created; check the library "
                 "registered under InprocServer32 (osprey reg query)\n");
  if (ctrl != nullptr) {
    BYTE probe = 0x55;
    int32_t answer = ctrl->LinkTest(&probe);
    std::printf("LinkTest      0x55 -> 0x%02X, result %d\n", probe, answer);
    ctrl->Release();
  }
  if (ctrl2 != nullptr)
    ctrl2->Release();
  CoUninitialize();
  return ctrl != nullptr && ctrl2 != nullptr ? 0 : 1;
}

}  // namespace osprey::tool
