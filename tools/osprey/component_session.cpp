/*
 * Builds the component's two objects without registration: start loads the default library, takes
 * its class-object entry point, asks it for the Osprey class factory, and creates IOspreyCtrl and
 * then IOspreyCtrl2 into a new session. The second object is only tried when the first succeeds,
 * and the factory is released once creation is over. The destructor releases whichever objects
 * exist; library_ is a member, so it is unloaded only after that.
 */
#include "tools/osprey/component_session.h"

#include <cstdio>

namespace osprey::tool {
namespace {

bool create(IClassFactory& factory, REFIID riid, const char* name, void** object) {
  // A null outer object means the instance is created without aggregation.
  const HRESULT result = factory.CreateInstance(nullptr, riid, object);
  if (FAILED(result)) {
    *object = nullptr;
    std::fprintf(stderr, "osprey: the component cannot create %s (0x%08X)\n", name,
                 static_cast<unsigned>(result));
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<ComponentSession> ComponentSession::start() {
  std::unique_ptr<ComponentLibrary> library = ComponentLibrary::load("");
  if (!library)
    return nullptr;
  auto get_class_object =
      reinterpret_cast<DllGetClassObjectFn>(library->entry(OSPREY_GET_CLASS_OBJECT));
  if (get_class_object == nullptr)
    return nullptr;
  IClassFactory* factory = nullptr;
  const HRESULT result =
      get_class_object(CLSID_Osprey, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(result) || factory == nullptr) {
    std::fprintf(stderr, "osprey: %s gives no class object (0x%08X)\n", library->path().c_str(),
                 static_cast<unsigned>(result));
    return nullptr;
  }
  // The session owns the library before any object is made, so a failed creation destroys it in
  // the right order: objects released first, library unloaded after.
  std::unique_ptr<ComponentSession> session(new ComponentSession(std::move(library)));
  const bool created =
      create(*factory, IID_IOspreyCtrl, "IOspreyCtrl", reinterpret_cast<void**>(&session->ctrl_)) &&
      create(*factory, IID_IOspreyCtrl2, "IOspreyCtrl2",
             reinterpret_cast<void**>(&session->ctrl2_));
  factory->Release();
  // Returning null here destroys the session, which releases ctrl_ when only the first creation
  // succeeded.
  return created ? std::move(session) : nullptr;
}

ComponentSession::~ComponentSession() {
  if (ctrl_ != nullptr)
    ctrl_->Release();
  if (ctrl2_ != nullptr)
    ctrl2_->Release();
}

}  // namespace osprey::tool
