/* list_disks: the USB and SCSI disks that libosprey finds, one line each,
 * with the maker's own marked. A small client of the public header, built
 * with nothing but pkg-config's flags (see README.md beside it). */

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <osprey.h>

/* The scans fill consecutive records of a table this long. */
#define DISK_RECORDS 32

/* INQUIRY's vendor (bytes 8..15) or product (16..31), blanks cut off. */
static void print_field(const OSPREY_BYTE* inquiry, size_t offset, size_t length) {
  while (length > 0 && inquiry[offset + length - 1] == ' ')
    --length;
  printf("%.*s", (int)length, (const char*)inquiry + offset);
}

static uint64_t big_endian32(const OSPREY_BYTE* bytes) {
  return (uint64_t)bytes[0] << 24 | (uint64_t)bytes[1] << 16 | (uint64_t)bytes[2] << 8 | bytes[3];
}

/* READ CAPACITY(10): the last block, then the block length. */
static uint64_t capacity_bytes(const OSPREY_BYTE* data) {
  const uint64_t length = big_endian32(data + 4);
  return length == 0 ? 0 : (big_endian32(data) + 1) * length;
}

int main(void) {
  printf("osprey.h %s\n", OSPREY_VERSION_STRING);

  IClassFactory* factory = NULL;
  OSPREY_HRESULT hr = DllGetClassObject(&CLSID_Osprey, &IID_IClassFactory, (void**)&factory);
  if (hr != 0 || factory == NULL) {
    fprintf(stderr, "list_disks: no class object (0x%08" PRIx32 ")\n", (uint32_t)hr);
    return 1;
  }
  IOspreyCtrl* osprey = NULL;
  hr = factory->lpVtbl->CreateInstance(factory, NULL, &IID_IOspreyCtrl, (void**)&osprey);
  factory->lpVtbl->Release(factory);
  if (hr != 0 || osprey == NULL) {
    fprintf(stderr, "list_disks: IOspreyCtrl not created (0x%08" PRIx32 ")\n", (uint32_t)hr);
    return 1;
  }

  /* The scan writes only what it finds: the table starts zeroed. */
  static DiskRecord disks[DISK_RECORDS];
  memset(disks, 0, sizeof disks);
  int found = 0;
  if (osprey->lpVtbl->ScanDiskPathBySymbolicName(osprey, disks) == 1) {
    for (int i = 0; i < DISK_RECORDS; ++i) {
      if (!disks[i].present)
        continue;
      ++found;
      printf("%2d %c ", i, disks[i].ownDevice ? '*' : ' ');
      print_field(disks[i].inquiry, 8, 8);
      putchar(' ');
      print_field(disks[i].inquiry, 16, 16);
      printf(", %" PRIu64 " bytes, %s\n", capacity_bytes(disks[i].capacity),
             disks[i].interfaceName);
    }
  }
  if (found == 0)
    puts("no disks found");
  osprey->lpVtbl->Release(osprey);
  return 0;
}
