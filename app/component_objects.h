#pragma once
// The component's two objects that the dialog creates at start and holds,
// without calling them, for the life of the process.

namespace app {

struct ComponentObjects {
  void* ctrl = nullptr;   // IOspreyCtrl
  void* ctrl2 = nullptr;  // IOspreyCtrl2
};

// The objects the process holds.
const ComponentObjects& component_objects();

// Start-up: initialises COM for this thread and creates both objects unless
// the process holds them already. One that cannot be created (class not
// registered, library missing) stays null, silently.
void CreateComponentObjects();

// One object of each interface from the class registered in the registry in
// force; null where creation fails. The caller owns what it gets.
ComponentObjects CreateComponentObjectPair();

}  // namespace app
