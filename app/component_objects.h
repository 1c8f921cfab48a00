#pragma once
// The component's two objects that the dialog creates at start and holds,
// without calling them, for the life of the process.

namespace app {

struct ComponentObjects {
  void* ctrl = nullptr;   // IOspreyCtrl
  void* ctrl2 = nullptr;  // IOspreyCtrl2
};

const ComponentObjects& component_objects();

// Creates both objects; one that cannot be created stays null, silently.
void CreateComponentObjects();

}  // namespace app
