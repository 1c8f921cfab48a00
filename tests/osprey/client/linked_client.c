/* A client linked with -losprey that declares nothing of its own: it builds
 * as C99, C11, C++17 and C++20, also after <X11/Xmd.h>, and creates
 * IOspreyCtrl through the exported DllGetClassObject. */

#ifdef WITH_XMD
#include <X11/Xmd.h>
#endif

#include <stdio.h>

#include "osprey.h"

#ifdef __cplusplus
#define CALL(object, method, ...) (object)->method(__VA_ARGS__)
#define CALL0(object, method) (object)->method()
#define REF(guid) (guid)
#else
#define CALL(object, method, ...) (object)->lpVtbl->method((object), __VA_ARGS__)
#define CALL0(object, method) (object)->lpVtbl->method(object)
#define REF(guid) (&(guid))
#endif

int main(void) {
  IClassFactory* factory = NULL;
  OSPREY_HRESULT hr =
      DllGetClassObject(REF(CLSID_Osprey), REF(IID_IClassFactory), (void**)&factory);
  if (hr != 0 || factory == NULL) {
    fprintf(stderr, "DllGetClassObject failed: 0x%08lx\n", (unsigned long)(uint32_t)hr);
    return 1;
  }
  IOspreyCtrl* ctrl = NULL;
  hr = CALL(factory, CreateInstance, NULL, REF(IID_IOspreyCtrl), (void**)&ctrl);
  CALL0(factory, Release);
  if (hr != 0 || ctrl == NULL) {
    fprintf(stderr, "CreateInstance failed: 0x%08lx\n", (unsigned long)(uint32_t)hr);
    return 1;
  }
  OSPREY_BYTE value = 0x55;
  int linked = CALL(ctrl, LinkTest, &value);
  CALL0(ctrl, Release);
  if (linked != 1 || value != 0xAA) {
    fprintf(stderr, "LinkTest answered %d with 0x%02x\n", linked, value);
    return 1;
  }
  puts("IOspreyCtrl created");
  return 0;
}
