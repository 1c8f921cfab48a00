#include "app/component_objects.h"

#include "osprey.h"
#include "platform/com/com_runtime.h"

namespace app {
namespace {

ComponentObjects g_objects;

void* create(REFIID iid) {
  void* object = nullptr;
  // The result is not examined: on failure the pointer stays null.
  CoCreateInstance(CLSID_Osprey, nullptr, CLSCTX_INPROC_SERVER, iid, &object);
  return object;
}

}  // namespace

const ComponentObjects& component_objects() {
  return g_objects;
}

ComponentObjects CreateComponentObjectPair() {
  return {create(IID_IOspreyCtrl), create(IID_IOspreyCtrl2)};
}

void CreateComponentObjects() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Held until the process ends and never released; a dialog started again
  // in the same process keeps the ones it has.
  if (g_objects.ctrl == nullptr && g_objects.ctrl2 == nullptr)
    g_objects = CreateComponentObjectPair();
}

}  // namespace app
