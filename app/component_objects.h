#pragma once
// The component's two objects that the dialog creates at start and holds,
// without calling them, for the life of the process.

#include "osprey.h"

namespace app {

struct ComponentObjects {
  IOspreyCtrl* ctrl = nullptr;
  IOspreyCtrl2* ctrl2 = nullptr;
};

const ComponentObjects& component_objects();

// Initialises COM for the thread and creates both objects through the
// registry (QRT_REGISTRY). One that cannot be created stays null, silently:
// the updater works without the component. Objects held from an earlier call
// are released first.
void CreateComponentObjects();

}  // namespace app
