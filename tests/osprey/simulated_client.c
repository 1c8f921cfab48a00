/* A client written from osprey.h alone that loads the component with dlopen
 * and, under QRT_SIMULATE, works on the simulated flash drive: scan, open by
 * name, identity, capacity, a write read back, and the drive's USB port. */

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "osprey.h"

/* Count of failed CHECKs. main returns 1 when it is nonzero. */
static int failures = 0;

/* Prints the file, line and condition text and counts the failure, but does not stop. The later
   steps still run, so one run reports every mismatch. */
#define CHECK(cond)                                              \
  do {                                                           \
    if (!(cond)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                \
    }                                                            \
  } while (0)

/* kIndex selects the slot in the handle array that the drive is opened into and addressed by.
   kBlock and kBytes are the block and length passed to the write and the read-back. 4096 bytes is
   8 blocks of 512. */
enum { kIndex = 2, kBlock = 1000, kBytes = 4096 };

static void use_drive(IOspreyCtrl* ctrl) {
  /* Static so 32 records do not sit on the stack. The records are zeroed first, so present stays 0
     in any slot the scan does not fill. The first present record with a nonempty interface name is
     taken as the drive. */
  static DiskRecord records[32];
  memset(records, 0, sizeof(records));
  CHECK(ctrl->lpVtbl->ScanDiskPathBySymbolicName(ctrl, records) >= 1);
  const DiskRecord* drive = NULL;
  for (int i = 0; i < 32 && drive == NULL; ++i) {
    if (records[i].present && records[i].interfaceName[0] != '\0')
      drive = &records[i];
  }
  CHECK(drive != NULL);
  if (drive == NULL)
    return;

  /* Every slot starts as INVALID_HANDLE_VALUE. The open call gets the whole array together with
     kIndex. */
  HANDLE handles[256];
  for (int i = 0; i < 256; ++i)
    handles[i] = INVALID_HANDLE_VALUE;
  CHECK(ctrl->lpVtbl->OpenDiskPathBySymbolicName(ctrl, handles, kIndex, drive->interfaceName) == 1);

  BYTE inquiry[128];
  memset(inquiry, 0, sizeof(inquiry));
  CHECK(ctrl->lpVtbl->ReadInquery(ctrl, handles, kIndex, inquiry) == 1);
  /* The identity is checked at byte offsets 8 and 16. The vendor field is 8 bytes and the product
     field 16, each padded with spaces. */
  CHECK(memcmp(inquiry + 8, "QRT     ", 8) == 0);
  CHECK(memcmp(inquiry + 16, "Flash Disk      ", 16) == 0);

  DWORD last_block = 0;
  DWORD block_length = 0;
  CHECK(ctrl->lpVtbl->ReadCapacity(ctrl, handles, kIndex, &last_block, &block_length) == 1);
  /* The last block number 0x00FFFFFF means 0x01000000 blocks. At 512 bytes each, that is
     8,589,934,592 bytes, or 8 GiB. */
  CHECK(last_block == 0x00FFFFFF);
  CHECK(block_length == 512);

  static BYTE pattern[kBytes];
  static BYTE back[kBytes];
  /* The pattern is i*7+3 cut to a byte; for example, i=40 gives 283, which is stored as 27.
     Because the bytes vary, a read that returns zeros or data from the wrong offset fails the
     memcmp. */
  for (int i = 0; i < kBytes; ++i)
    pattern[i] = (BYTE)(i * 7 + 3);
  CHECK(ctrl->lpVtbl->WriteDiskSimple(ctrl, handles, kIndex, kBlock, kBytes, pattern) == 1);
  CHECK(ctrl->lpVtbl->ReadDisk(ctrl, handles, kIndex, kBlock, kBytes, back) == 1);
  CHECK(memcmp(pattern, back, kBytes) == 0);
  CHECK(ctrl->lpVtbl->CloseDiskPath(ctrl, handles, kIndex) == 1);
}

/* The default machine's drive sits on port 2 of the SuperSpeed hub, two
 * hubs deep; no other port holds one of the maker's drives. */
static void see_ports(IOspreyCtrl* ctrl) {
  /* The drive must be the first entry, and ports[1].valid being 0 shows that no second drive was
     reported. */
  static USBPortRecord ports[32];
  memset(ports, 0, sizeof(ports));
  ctrl->lpVtbl->EnumerateScanUSBPort(ctrl, ports);
  CHECK(ports[0].valid == 1);
  CHECK(ports[0].idVendor == 0x1209 && ports[0].idProduct == 0x0001);
  CHECK(ports[0].speed == 3);
  CHECK(ports[0].portNumber == 2 && ports[0].hubDepth == 2);
  CHECK(strcmp(ports[0].serialNumber, "0123456789AB") == 0);
  CHECK(ports[1].valid == 0);
}

int main(int argc, char** argv) {
  /* The path must begin with '/'. A path containing a slash makes dlopen use it directly instead
     of searching the library directories. A wrong usage exits with 2. */
  if (argc != 2 || argv[1][0] != '/') {
    fprintf(stderr, "usage: QRT_SIMULATE=1 %s /absolute/path/libosprey.so\n", argv[0]);
    return 2;
  }
  /* RTLD_NOW resolves every symbol at load time, so an unresolved symbol fails here and not at a
     later call. RTLD_LOCAL keeps the library's symbols out of lookups made for other libraries. */
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  DllGetClassObjectFn get_class_object =
      (DllGetClassObjectFn)dlsym(library, OSPREY_GET_CLASS_OBJECT);
  CHECK(get_class_object != NULL);
  if (get_class_object == NULL)
    return 1;
  IClassFactory* factory = NULL;
  /* The object is built through the class factory. It is released before the factory, and both are
     released before dlclose unmaps the code they run from. */
  CHECK(get_class_object(&CLSID_Osprey, &IID_IClassFactory, (void**)&factory) == S_OK);
  if (factory == NULL)
    return 1;
  IOspreyCtrl* ctrl = NULL;
  CHECK(factory->lpVtbl->CreateInstance(factory, NULL, &IID_IOspreyCtrl, (void**)&ctrl) == S_OK);
  if (ctrl != NULL) {
    use_drive(ctrl);
    see_ports(ctrl);
    ctrl->lpVtbl->Release(ctrl);
  }
  factory->lpVtbl->Release(factory);
  dlclose(library);
  return failures == 0 ? 0 : 1;
}
