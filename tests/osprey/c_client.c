/* A client written in C: loads the component by absolute path, creates both
 * objects through the class object and calls them through lpVtbl. */

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "osprey.h"

/* Counts failed CHECKs; main's exit status and its closing message depend on it. */
static int failures = 0;

/* A failed condition is reported with file, line and its source text, and the checks go on rather
   than stopping. */
#define CHECK(cond)                                              \
  do {                                                           \
    if (!(cond)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                \
    }                                                            \
  } while (0)

static char* read_file(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file == NULL)
    return NULL;
  /* One static buffer: the text returned is overwritten by the next call, and files longer than
     65535 bytes are cut short to keep room for the terminator. */
  static char text[1 << 16];
  size_t length = fread(text, 1, sizeof(text) - 1, file);
  text[length] = '\0';
  fclose(file);
  return text;
}

static void use_ctrl(IOspreyCtrl* ctrl) {
  /* LinkTest turns 0x55 into 0xAA and answers 1; called again with 0xAA it answers 0 and leaves
     the value as it is. */
  BYTE value = 0x55;
  CHECK(ctrl->lpVtbl->LinkTest(ctrl, &value) == 1);
  CHECK(value == 0xAA);
  CHECK(ctrl->lpVtbl->LinkTest(ctrl, &value) == 0);
  CHECK(value == 0xAA);
  CHECK(ctrl->lpVtbl->DisableProductFilter(ctrl) != 0);
  CHECK(ctrl->lpVtbl->ActiveFilterDriver(ctrl, 1) == 1);

  /* Two LUNs of 2 CEs and 4 CHs with 16 bytes each; maps[1] is the second LUN's. */
  UFDBlockMapSet* set = ctrl->lpVtbl->CreateUFDBlockMap(ctrl, 2, 2, 4, 16);
  CHECK(set != NULL);
  if (set == NULL)
    return;
  CHECK(set->lunCount == 2 && set->ceCount == 2 && set->chCount == 4);
  UFDBlockMap* map = set->maps[1];
  /* CE 1, CH 3, byte 15, bit 7 is the last bit of this map: clear before the set, 1 after, and
     stored as 0x80 in its byte. */
  CHECK(ctrl->lpVtbl->GetUFDBlockMap(ctrl, map, 1, 3, 15, 7) == 0);
  ctrl->lpVtbl->SetUFDBlockMap(ctrl, map, 1, 3, 15, 7, 1);
  CHECK(ctrl->lpVtbl->GetUFDBlockMap(ctrl, map, 1, 3, 15, 7) == 1);
  CHECK(map->bitmaps[1][3][15] == 0x80);
  /* There is no bit 8, so the write is ignored, the read answers 0xFF and byte 0 stays zero. */
  ctrl->lpVtbl->SetUFDBlockMap(ctrl, map, 0, 0, 0, 8, 1);
  CHECK(ctrl->lpVtbl->GetUFDBlockMap(ctrl, map, 0, 0, 0, 8) == 0xFF);
  CHECK(map->bitmaps[0][0][0] == 0);
  ctrl->lpVtbl->DeleteUFDBlockMap(ctrl, set);

  /* The out pointer starts non-null so the test can see a refused QueryInterface clear it. */
  void* other = (void*)1;
  CHECK(ctrl->lpVtbl->QueryInterface(ctrl, &IID_IOspreyCtrl2, &other) == E_NOINTERFACE);
  CHECK(other == NULL);
}

static void use_ctrl2(IOspreyCtrl2* ctrl2) {
  TestCommandBlock block;
  memset(&block, 0, sizeof(block));
  block.opcode[0] = 0xEE;
  block.value16 = 512;
  /* No table: the command goes to the invalid handle and fails. */
  CHECK(ctrl2->lpVtbl->ReadWriteTestCmd(ctrl2, NULL, 3, 1, block, NULL) == 0);
  /* CPUReset with no handle fails too; that failure is then read back through IOspreyStatus. */
  CHECK(ctrl2->lpVtbl->CPUReset(ctrl2, NULL, 0) == 0);

  IOspreyStatus* status = NULL;
  CHECK(ctrl2->lpVtbl->QueryInterface(ctrl2, &IID_IOspreyStatus, (void**)&status) == S_OK);
  if (status == NULL)
    return;
  OspreyOutcome outcome;
  memset(&outcome, 0, sizeof(outcome));
  /* The last outcome is the CPUReset failure, its text beginning with the method name, and no step
     is recorded. */
  CHECK(status->lpVtbl->GetLastOutcome(status, &outcome) == 1);
  CHECK(outcome.kind == OSPREY_OUTCOME_DEVICE_ERROR);
  CHECK(strncmp(outcome.text, "CPUReset", 8) == 0);
  OspreyStepCounts counts;
  CHECK(status->lpVtbl->GetStepCounts(status, &counts) == 1);
  CHECK(counts.step == OSPREY_STEP_NONE);
  /* One reference must remain after this Release, since ctrl2 is released only later in main. */
  CHECK(status->lpVtbl->Release(status) == 1);
}

/* A null identifier is refused and the out pointer cleared. */
static void refuse_null_identifiers(DllGetClassObjectFn get_class_object, IClassFactory* factory,
                                    IOspreyCtrl* ctrl) {
  /* Each call starts with a non-null out pointer so that its clearing on E_INVALIDARG can be seen. */
  void* out = (void*)1;
  CHECK(get_class_object(NULL, &IID_IClassFactory, &out) == E_INVALIDARG && out == NULL);
  out = (void*)1;
  CHECK(get_class_object(&CLSID_Osprey, NULL, &out) == E_INVALIDARG && out == NULL);
  out = (void*)1;
  CHECK(factory->lpVtbl->QueryInterface(factory, NULL, &out) == E_INVALIDARG && out == NULL);
  out = (void*)1;
  CHECK(factory->lpVtbl->CreateInstance(factory, NULL, NULL, &out) == E_INVALIDARG && out == NULL);
  out = (void*)1;
  CHECK(ctrl->lpVtbl->QueryInterface(ctrl, NULL, &out) == E_INVALIDARG && out == NULL);
}

int main(int argc, char** argv) {
  /* Only a path beginning with a slash is accepted, so dlopen loads that exact file without a
     library search. */
  if (argc != 2 || argv[1][0] != '/') {
    fprintf(stderr, "usage: %s /absolute/path/libosprey.so\n", argv[0]);
    return 2;
  }
  const char* trace_path = getenv("QRT_TRACE");
  if (trace_path != NULL) {
    /* Opening for writing empties the trace file, so the later checks see only this run's
       messages. */
    FILE* truncate = fopen(trace_path, "w");
    if (truncate != NULL)
      fclose(truncate);
  }

  /* RTLD_NOW resolves every symbol at load, so a missing one fails here; RTLD_LOCAL keeps the
     component's symbols from other libraries. */
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  DllGetClassObjectFn get_class_object =
      (DllGetClassObjectFn)dlsym(library, OSPREY_GET_CLASS_OBJECT);
  DllCanUnloadNowFn can_unload = (DllCanUnloadNowFn)dlsym(library, OSPREY_CAN_UNLOAD_NOW);
  CHECK(get_class_object != NULL && can_unload != NULL);
  if (get_class_object == NULL || can_unload == NULL)
    return 1;

  IClassFactory* factory = NULL;
  CHECK(get_class_object(&CLSID_Osprey, &IID_IClassFactory, (void**)&factory) == S_OK);
  if (factory == NULL)
    return 1;
  IOspreyCtrl* ctrl = NULL;
  IOspreyCtrl2* ctrl2 = NULL;
  void* unknown = (void*)1;
  /* The factory makes only the component's own interfaces; IID_IUnknown is refused with
     E_NOINTERFACE. */
  CHECK(factory->lpVtbl->CreateInstance(factory, NULL, &IID_IUnknown, &unknown) == E_NOINTERFACE);
  CHECK(factory->lpVtbl->CreateInstance(factory, NULL, &IID_IOspreyCtrl, (void**)&ctrl) == S_OK);
  CHECK(factory->lpVtbl->CreateInstance(factory, NULL, &IID_IOspreyCtrl2, (void**)&ctrl2) == S_OK);
  /* While objects or the factory are alive the library must refuse to unload; once all are
     released it answers S_OK. */
  CHECK(can_unload() == S_FALSE);
  if (ctrl != NULL) {
    use_ctrl(ctrl);
    refuse_null_identifiers(get_class_object, factory, ctrl);
    /* Release must return 0 here: the object's last reference is gone. */
    CHECK(ctrl->lpVtbl->Release(ctrl) == 0);
  }
  if (ctrl2 != NULL) {
    use_ctrl2(ctrl2);
    CHECK(ctrl2->lpVtbl->Release(ctrl2) == 0);
  }
  CHECK(factory->lpVtbl->Release(factory) == 0);
  CHECK(can_unload() == S_OK);

  if (trace_path != NULL) {
    const char* text = read_file(trace_path);
    CHECK(text != NULL);
    if (text != NULL) {
      CHECK(strstr(text, "Entry CBaseAPI function") != NULL);
      /* One message per line. */
      CHECK(strstr(text,
                   "\nLinkTest()\nLinkTest()\nDisableProductFilter()\nActiveFilterDriver()\n") !=
            NULL);
      /* The nested call lines sit one space in, under the method that made them. */
      CHECK(
          strstr(text, "\nReadTestCmd()\n TestCommandRead()\nCPUReset()\n ConfigureLUNWrite()\n") !=
          NULL);
    }
  }
  dlclose(library);
  if (failures == 0)
    printf("c_client: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
