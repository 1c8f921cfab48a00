#include "app/component_objects.h"

namespace app {
namespace {

ComponentObjects g_objects;

}  // namespace

const ComponentObjects& component_objects() {
  return g_objects;
}

void CreateComponentObjects() {
  // No component layer is linked into this build: both objects stay null.
}

}  // namespace app
