/* A client written from osprey.h alone that takes the simulated flash drive
 * through production: flash ID, block map, bad block scan, MLC sorting,
 * a new scan, system block search and table build. Built twice: loading the library
 * with dlopen (the library's path as its argument), and linked with
 * -losprey (OSPREY_LINKED, no argument).
 *
 * The drive is the one chip of 512 blocks the test's scenario gives; the
 * capacity asked for leaves spare VBs, so the build can succeed. */

#ifndef OSPREY_LINKED
#include <dlfcn.h>
#endif
#include <stdio.h>
#include <string.h>

#include "osprey.h"

enum {
  kIndex = 1,
  kBlocks = 512,
  kPagesPerBlock = 64,
  kSectorsPerPage = 8,
  kSystemBlockEntries = 64,
  kSortingMode = 8,
  kTableMode = 16,
  /* The sorting's ECC limits share these bytes of the flash record with the
   * erase count. */
  kMlcLimitByte = 31,
  kTlcLimitByte = 32,
  kCapacitySectors = 400 * kPagesPerBlock * kSectorsPerPage,
};

static int failures = 0;

static int check(int result, const char* step) {
  if (result != 1) {
    fprintf(stderr, "%s answered %d\n", step, result);
    ++failures;
  }
  return result == 1;
}

static UFDFlashInfo flash_info(OSPREY_DWORD mode) {
  UFDFlashInfo info;
  memset(&info, 0, sizeof(info));
  info.chipCount = 1;
  info.systemSearchPages = 64 * kPagesPerBlock;
  info.blockPairs = 1;
  info.tableChips = 1;
  info.logBlockGroups = 4;
  info.freeBlockGroups = 4;
  info.planeNumber = 2;
  info.internalChips = 1;
  info.basicBlocks = kBlocks;
  info.addressPages = kPagesPerBlock;
  info.actualPages = kPagesPerBlock;
  info.sectorsPerPage = kSectorsPerPage;
  info.bitErrorLimit = 8;
  info.baseFlashType = 0x1022; /* MLC */
  info.productionMode = mode;
  return info;
}

static int scan(IOspreyCtrl* ctrl, HANDLE* handles, UFDBlockMapSet** set) {
  *set = ctrl->lpVtbl->CreateUFDBlockMap(ctrl, 1, 1, 1, kBlocks / 8);
  if (*set == NULL) {
    fprintf(stderr, "CreateUFDBlockMap gave no map\n");
    ++failures;
    return 0;
  }
  return check(
      ctrl->lpVtbl->ScanFlashBlock(ctrl, handles, kIndex, (*set)->maps[0], kPagesPerBlock, 0, 0),
      "ScanFlashBlock");
}

/* Scan and sort; the sorting marks its bad blocks on the flash only. */
static int sort(IOspreyCtrl* ctrl, HANDLE* handles) {
  UFDBlockMapSet* set = NULL;
  static UFDBlockEntry entries[kSystemBlockEntries];
  UFDBlockTable items = {0, entries};
  UFDFlashInfo sorting = flash_info(kSortingMode);
  ((BYTE*)&sorting)[kMlcLimitByte] = 0x20;
  ((BYTE*)&sorting)[kTlcLimitByte] = 0x40;
  int sorted =
      scan(ctrl, handles, &set) && check(ctrl->lpVtbl->FindISPAndCISUseBlock(
                                             ctrl, handles, kIndex, set->maps[0], &items, &sorting),
                                         "FindISPAndCISUseBlock (sorting)");
  /* Two factory-bad blocks and one over the ECC limit. */
  if (sorted && set->maps[0]->counters[0] != 3) {
    fprintf(stderr, "the sorting counts %u bad blocks\n", (unsigned)set->maps[0]->counters[0]);
    ++failures;
  }
  if (set != NULL)
    ctrl->lpVtbl->DeleteUFDBlockMap(ctrl, set);
  return sorted;
}

/* A new scan finds the sorting's marks; then the system blocks and the
 * tables. */
static void build_tables(IOspreyCtrl* ctrl, HANDLE* handles, const BYTE* id) {
  UFDBlockMapSet* set = NULL;
  static UFDBlockEntry entries[kSystemBlockEntries];
  UFDBlockTable table = {0, entries};
  UFDFlashInfo info = flash_info(kTableMode);
  UFDSystemInfo system;
  memset(&system, 0, sizeof(system));
  system.makerCode = id[0];
  system.flashIdByte2 = id[2];
  system.sectorsPerBlock = kPagesPerBlock * kSectorsPerPage;
  system.sectorFactorMultiplier = 1;
  for (int i = 0; i < 4; ++i)
    system.capacity[i] = (BYTE)((OSPREY_DWORD)kCapacitySectors >> (24 - 8 * i));
  if (scan(ctrl, handles, &set) &&
      check(ctrl->lpVtbl->FindISPAndCISUseBlock(ctrl, handles, kIndex, set->maps[0], &table, &info),
            "FindISPAndCISUseBlock") &&
      check(ctrl->lpVtbl->BuildUFDSystemTable(ctrl, handles, kIndex, set->maps[0], &info, &system),
            "BuildUFDSystemTable") &&
      info.resultFlags != 0) {
    fprintf(stderr, "the table build's result flags are 0x%X\n", (unsigned)info.resultFlags);
    ++failures;
  }
  if (set != NULL)
    ctrl->lpVtbl->DeleteUFDBlockMap(ctrl, set);
}

static void produce(IOspreyCtrl* ctrl, HANDLE* handles) {
  BYTE id[64];
  memset(id, 0, sizeof(id));
  if (check(ctrl->lpVtbl->ReadFlashID_UFD(ctrl, handles, kIndex, 0, id), "ReadFlashID_UFD") &&
      sort(ctrl, handles))
    build_tables(ctrl, handles, id);
}

static void use_drive(IOspreyCtrl* ctrl) {
  static DiskRecord records[32];
  memset(records, 0, sizeof(records));
  ctrl->lpVtbl->ScanDiskPathBySymbolicName(ctrl, records);
  const DiskRecord* drive = NULL;
  for (int i = 0; i < 32 && drive == NULL; ++i) {
    if (records[i].present && records[i].interfaceName[0] != '\0')
      drive = &records[i];
  }
  if (drive == NULL) {
    fprintf(stderr, "no drive\n");
    ++failures;
    return;
  }
  HANDLE handles[256];
  for (int i = 0; i < 256; ++i)
    handles[i] = INVALID_HANDLE_VALUE;
  if (!check(ctrl->lpVtbl->OpenDiskPathBySymbolicName(ctrl, handles, kIndex, drive->interfaceName),
             "OpenDiskPathBySymbolicName"))
    return;
  produce(ctrl, handles);
  ctrl->lpVtbl->CloseDiskPath(ctrl, handles, kIndex);
}

static void run(DllGetClassObjectFn get_class_object) {
  IClassFactory* factory = NULL;
  if (get_class_object(&CLSID_Osprey, &IID_IClassFactory, (void**)&factory) != S_OK) {
    fprintf(stderr, "DllGetClassObject failed\n");
    ++failures;
    return;
  }
  IOspreyCtrl* ctrl = NULL;
  if (factory->lpVtbl->CreateInstance(factory, NULL, &IID_IOspreyCtrl, (void**)&ctrl) == S_OK) {
    use_drive(ctrl);
    ctrl->lpVtbl->Release(ctrl);
  } else {
    fprintf(stderr, "CreateInstance failed\n");
    ++failures;
  }
  factory->lpVtbl->Release(factory);
}

#ifdef OSPREY_LINKED
int main(void) {
  run(DllGetClassObject);
  return failures == 0 ? 0 : 1;
}
#else
int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] != '/') {
    fprintf(stderr, "usage: QRT_SIMULATE=DIR %s /absolute/path/libosprey.so\n", argv[0]);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  DllGetClassObjectFn get_class_object =
      (DllGetClassObjectFn)dlsym(library, OSPREY_GET_CLASS_OBJECT);
  if (get_class_object == NULL) {
    fprintf(stderr, "no %s\n", OSPREY_GET_CLASS_OBJECT);
    return 1;
  }
  run(get_class_object);
  /* The library saves the drive's state when it is unloaded. */
  dlclose(library);
  return failures == 0 ? 0 : 1;
}
#endif
