#include "app/component_objects.h"

#include "platform/com/com_runtime.h"

namespace app {
namespace {

ComponentObjects g_objects;

template <typename Interface>
void create(REFIID riid, Interface*& object) {
  if (object != nullptr)
    object->Release();
  object = nullptr;
  // Not checked: a failure leaves the pointer null and changes nothing else.
  CoCreateInstance(CLSID_Osprey, nullptr, CLSCTX_INPROC_SERVER, riid,
                   reinterpret_cast<void**>(&object));
}

}  // namespace

const ComponentObjects& component_objects() {
  return g_objects;
}

void CreateComponentObjects() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  create(IID_IOspreyCtrl, g_objects.ctrl);
  create(IID_IOspreyCtrl2, g_objects.ctrl2);
}

}  // namespace app
