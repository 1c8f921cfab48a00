/*
 * osprey.h - client interface of the Osprey component (libosprey.so).
 *
 * The component is an in-process COM server: obtain the class object with
 * DllGetClassObject (or create the objects through the registry with
 * CoCreateInstance) and ask it for IOspreyCtrl or IOspreyCtrl2; either
 * object also gives IOspreyStatus, which says why its last method failed.
 *
 * Binary rules, the same for C and C++ clients:
 *  - interfaces are function pointer tables in a fixed slot order; the C++
 *    classes below have only pure virtual methods and a protected non-virtual
 *    destructor (no `delete`), so their vtable is that table; C uses lpVtbl;
 *  - records are packed; fields that hold pointers are pointer-sized, which
 *    moves the later offsets on 64-bit systems (OSPREY_PTR_GROWTH bytes per
 *    pointer before the field); on 32-bit systems every offset is the
 *    historical one;
 *  - a handle holds a file descriptor; a disk handle table has 256 entries;
 *    wide strings are UTF-16, narrow strings UTF-8.
 *
 * Language levels: C99 or later, C++17 or later.
 *
 * Names: the header's own types carry the OSPREY_ prefix (OSPREY_BYTE,
 * OSPREY_WORD, OSPREY_DWORD, OSPREY_BOOL, OSPREY_HANDLE, OSPREY_HRESULT,
 * OSPREY_ULONG, OSPREY_GUID, OSPREY_REFIID...). The platform's names for them
 * (BYTE, WORD, DWORD, BOOL, HANDLE, HRESULT, ULONG, GUID, IID, CLSID,
 * REFGUID, REFIID, REFCLSID) are defined as the same types, so clients
 * written with those names compile unchanged, with two exceptions:
 *  - define OSPREY_NO_WINDOWS_NAMES before including this header to leave
 *    all of them out (for code with its own types of those names);
 *  - when <X11/Xmd.h> was included first, its BOOL and BYTE stand and this
 *    header defines neither (include <X11/Xmd.h> first, or opt out, when both
 *    are needed).
 */
#ifndef OSPREY_H
#define OSPREY_H

/* Version of this interface and of the library that comes with it. */
#define OSPREY_VERSION_MAJOR 1
#define OSPREY_VERSION_MINOR 0
#define OSPREY_VERSION_PATCH 0
#define OSPREY_VERSION_STRING "1.0.0"

#if defined(__cplusplus)
#if __cplusplus < 201703L
#error "osprey.h needs C++17 or later"
#endif
#elif !defined(__STDC_VERSION__) || __STDC_VERSION__ < 199901L
#error "osprey.h needs C99 or later"
#endif

#include <stddef.h>
#include <stdint.h>

#if defined(__cplusplus) || __STDC_VERSION__ >= 201112L
#ifndef __cplusplus
#include <uchar.h>
#endif
/* UTF-16 code unit of wide strings. */
#define OSPREY_CHAR16 char16_t
#else
#define OSPREY_CHAR16 uint_least16_t
#endif

/* ---- Base types --------------------------------------------------------- */

typedef int32_t OSPREY_HRESULT;
typedef uint32_t OSPREY_ULONG;
typedef uint32_t OSPREY_DWORD;
typedef int32_t OSPREY_BOOL;
typedef uint8_t OSPREY_BYTE;
typedef uint16_t OSPREY_WORD;
typedef void* OSPREY_HANDLE;

/* Platform layout: 16 raw bytes, compared as bytes. */
typedef struct OSPREY_GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} OSPREY_GUID;

#ifdef __cplusplus
typedef const OSPREY_GUID& OSPREY_REFGUID;
#else
typedef const OSPREY_GUID* OSPREY_REFGUID;
#endif
typedef OSPREY_REFGUID OSPREY_REFIID;
typedef OSPREY_REFGUID OSPREY_REFCLSID;

#ifndef OSPREY_NO_WINDOWS_NAMES
#ifndef XMD_H
typedef OSPREY_BOOL BOOL;
typedef OSPREY_BYTE BYTE;
#endif
typedef OSPREY_HRESULT HRESULT;
typedef OSPREY_ULONG ULONG;
typedef OSPREY_DWORD DWORD;
typedef OSPREY_WORD WORD;
typedef OSPREY_HANDLE HANDLE;
typedef OSPREY_GUID GUID;
typedef OSPREY_GUID IID;
typedef OSPREY_GUID CLSID;
typedef OSPREY_REFGUID REFGUID;
typedef OSPREY_REFIID REFIID;
typedef OSPREY_REFCLSID REFCLSID;
#endif

/* ---- COM base types ---------------------------------------------------- */

#ifdef __cplusplus
static_assert(sizeof(OSPREY_GUID) == 16);

constexpr bool IsEqualGUID(OSPREY_REFGUID a, OSPREY_REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
    return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i])
      return false;
  }
  return true;
}
constexpr bool operator==(OSPREY_REFGUID a, OSPREY_REFGUID b) {
  return IsEqualGUID(a, b);
}

constexpr bool SUCCEEDED(OSPREY_HRESULT hr) {
  return hr >= 0;
}
constexpr bool FAILED(OSPREY_HRESULT hr) {
  return hr < 0;
}

// Status codes, with the values the platform gives them.
constexpr OSPREY_HRESULT S_OK = 0;
constexpr OSPREY_HRESULT S_FALSE = 1;
constexpr OSPREY_HRESULT E_UNEXPECTED = static_cast<OSPREY_HRESULT>(0x8000FFFFu);
constexpr OSPREY_HRESULT E_NOTIMPL = static_cast<OSPREY_HRESULT>(0x80004001u);
constexpr OSPREY_HRESULT E_NOINTERFACE = static_cast<OSPREY_HRESULT>(0x80004002u);
constexpr OSPREY_HRESULT E_POINTER = static_cast<OSPREY_HRESULT>(0x80004003u);
constexpr OSPREY_HRESULT E_FAIL = static_cast<OSPREY_HRESULT>(0x80004005u);
constexpr OSPREY_HRESULT E_ACCESSDENIED = static_cast<OSPREY_HRESULT>(0x80070005u);
constexpr OSPREY_HRESULT E_OUTOFMEMORY = static_cast<OSPREY_HRESULT>(0x8007000Eu);
constexpr OSPREY_HRESULT E_INVALIDARG = static_cast<OSPREY_HRESULT>(0x80070057u);
constexpr OSPREY_HRESULT CLASS_E_NOAGGREGATION = static_cast<OSPREY_HRESULT>(0x80040110u);
constexpr OSPREY_HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<OSPREY_HRESULT>(0x80040111u);
constexpr OSPREY_HRESULT REGDB_E_CLASSNOTREG = static_cast<OSPREY_HRESULT>(0x80040154u);
constexpr OSPREY_HRESULT SELFREG_E_TYPELIB = static_cast<OSPREY_HRESULT>(0x80040200u);
constexpr OSPREY_HRESULT SELFREG_E_CLASS = static_cast<OSPREY_HRESULT>(0x80040201u);
constexpr OSPREY_HRESULT CO_E_NOTINITIALIZED = static_cast<OSPREY_HRESULT>(0x800401F0u);
constexpr OSPREY_HRESULT CO_E_DLLNOTFOUND = static_cast<OSPREY_HRESULT>(0x800401F8u);
constexpr OSPREY_HRESULT CO_E_ERRORINDLL = static_cast<OSPREY_HRESULT>(0x800401F9u);
constexpr OSPREY_HRESULT RPC_E_CHANGED_MODE = static_cast<OSPREY_HRESULT>(0x80010106u);

// A Win32 error code as a status code (FACILITY_WIN32).
constexpr OSPREY_HRESULT HRESULT_FROM_WIN32(uint32_t error) {
  return error == 0 ? S_OK : static_cast<OSPREY_HRESULT>((error & 0xFFFFu) | 0x80070000u);
}

// Apartment models and class contexts.
constexpr OSPREY_DWORD COINIT_MULTITHREADED = 0x0;
constexpr OSPREY_DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr OSPREY_DWORD CLSCTX_INPROC_SERVER = 0x1;

// {00000000-0000-0000-C000-000000000046}
constexpr OSPREY_GUID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00000001-0000-0000-C000-000000000046}
constexpr OSPREY_GUID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IUnknown {
 public:
  virtual OSPREY_HRESULT QueryInterface(OSPREY_REFIID riid, void** object) = 0;
  virtual OSPREY_ULONG AddRef() = 0;
  virtual OSPREY_ULONG Release() = 0;

 protected:
  // Objects are freed by their own Release, never through an interface.
  ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
 public:
  virtual OSPREY_HRESULT CreateInstance(IUnknown* outer, OSPREY_REFIID riid, void** object) = 0;
  virtual OSPREY_HRESULT LockServer(OSPREY_BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

#else /* C */
#define SUCCEEDED(hr) ((OSPREY_HRESULT)(hr) >= 0)
#define FAILED(hr) ((OSPREY_HRESULT)(hr) < 0)

#define S_OK ((OSPREY_HRESULT)0)
#define S_FALSE ((OSPREY_HRESULT)1)
#define E_UNEXPECTED ((OSPREY_HRESULT)0x8000FFFFu)
#define E_NOTIMPL ((OSPREY_HRESULT)0x80004001u)
#define E_NOINTERFACE ((OSPREY_HRESULT)0x80004002u)
#define E_POINTER ((OSPREY_HRESULT)0x80004003u)
#define E_FAIL ((OSPREY_HRESULT)0x80004005u)
#define E_ACCESSDENIED ((OSPREY_HRESULT)0x80070005u)
#define E_OUTOFMEMORY ((OSPREY_HRESULT)0x8007000Eu)
#define E_INVALIDARG ((OSPREY_HRESULT)0x80070057u)
#define CLASS_E_NOAGGREGATION ((OSPREY_HRESULT)0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE ((OSPREY_HRESULT)0x80040111u)
#define REGDB_E_CLASSNOTREG ((OSPREY_HRESULT)0x80040154u)
#define SELFREG_E_TYPELIB ((OSPREY_HRESULT)0x80040200u)
#define SELFREG_E_CLASS ((OSPREY_HRESULT)0x80040201u)

/* {00000000-0000-0000-C000-000000000046} */
static const OSPREY_GUID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
/* {00000001-0000-0000-C000-000000000046} */
static const OSPREY_GUID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
#endif /* __cplusplus */

/* ---- Component types ---------------------------------------------------- */

#define OSPREY_INVALID_HANDLE ((OSPREY_HANDLE)(intptr_t)-1)
#if !defined(OSPREY_NO_WINDOWS_NAMES) && !defined(INVALID_HANDLE_VALUE)
#define INVALID_HANDLE_VALUE OSPREY_INVALID_HANDLE
#endif

/* Number of entries of the caller's disk handle table. */
#define OSPREY_DISK_HANDLES 256

/* Bytes a pointer field adds beyond the historical 4. */
#define OSPREY_PTR_GROWTH (sizeof(void*) - 4)

/* ---- Identifiers -------------------------------------------------------- */

#ifdef __cplusplus
#define OSPREY_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  inline constexpr OSPREY_GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#else
#define OSPREY_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  static const OSPREY_GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#endif

/* {122C1792-EFF7-44CA-BD5B-CBD111FEACEF} */
OSPREY_DEFINE_GUID(CLSID_Osprey, 0x122C1792, 0xEFF7, 0x44CA, 0xBD, 0x5B, 0xCB, 0xD1, 0x11, 0xFE,
                   0xAC, 0xEF);
/* {07EEE1DA-A7B7-408A-A384-0DECDEEE927A} */
OSPREY_DEFINE_GUID(IID_IOspreyCtrl, 0x07EEE1DA, 0xA7B7, 0x408A, 0xA3, 0x84, 0x0D, 0xEC, 0xDE, 0xEE,
                   0x92, 0x7A);
/* {0D201F1E-DBB7-4337-BAD6-F9655F4DAA1A} */
OSPREY_DEFINE_GUID(IID_IOspreyCtrl2, 0x0D201F1E, 0xDBB7, 0x4337, 0xBA, 0xD6, 0xF9, 0x65, 0x5F, 0x4D,
                   0xAA, 0x1A);

/* {6A3F2C71-84D0-4E5B-9B1E-3C7D52A0F4E8} */
OSPREY_DEFINE_GUID(IID_IOspreyStatus, 0x6A3F2C71, 0x84D0, 0x4E5B, 0x9B, 0x1E, 0x3C, 0x7D, 0x52,
                   0xA0, 0xF4, 0xE8);

/* Registry form of the class identifier, as self-registration writes it. */
#define OSPREY_CLSID_STRING "{122C1792-EFF7-44CA-BD5B-CBD111FEACEF}"

/* ---- Records ------------------------------------------------------------ */

#ifdef __cplusplus
#define OSPREY_STATIC_ASSERT(cond, text) static_assert(cond, text)
#elif __STDC_VERSION__ >= 201112L
#define OSPREY_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#else
/* C99 has no static assertion: an array of negative size stops the build. */
#define OSPREY_ASSERT_NAME(line) osprey_static_assert_##line
#define OSPREY_ASSERT_AT(cond, line) typedef char OSPREY_ASSERT_NAME(line)[(cond) ? 1 : -1]
#define OSPREY_STATIC_ASSERT(cond, text) OSPREY_ASSERT_AT(cond, __LINE__)
#endif
#define OSPREY_CHECK_OFFSET(type, field, offset) \
  OSPREY_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " offset")
#define OSPREY_CHECK_SIZE(type, size) OSPREY_STATIC_ASSERT(sizeof(type) == (size), #type " size")

#pragma pack(push, 1)

/* Disk record: one disk found by a scan (684 bytes). */
typedef struct DiskRecord {
  OSPREY_BYTE present;      /* 1 when the disk answered INQUIRY */
  OSPREY_BYTE ready;        /* 1 when TEST UNIT READY gave status 0 */
  OSPREY_BYTE ownDevice;    /* 1 when the disk belongs to the maker's controllers */
  OSPREY_BYTE inquiry[128]; /* INQUIRY data as returned */
  OSPREY_BYTE capacity[8];  /* READ CAPACITY(10) data, big-endian */
  char interfaceName[255];
  OSPREY_BYTE volumeCount;
  char driveLetters[24];
  OSPREY_BYTE letterSearchWork;
  OSPREY_DWORD devInst; /* device instance of the disk's device node */
  char hardwareId[260]; /* first hardware identifier of the USB device above */
} DiskRecord;

/* Port record: one USB port with its mass-storage device (2528 bytes on 32-bit). */
typedef struct USBPortRecord {
  OSPREY_BYTE diskIndex;
  OSPREY_BYTE reserved;
  OSPREY_WORD idVendor;
  OSPREY_WORD idProduct;
  OSPREY_BYTE speed; /* 0 low, 1 full, 2 high, 3 super */
  char hubPath[257];
  OSPREY_DWORD portsWalked;
  OSPREY_DWORD portNumber; /* 1-based */
  OSPREY_BYTE hubDepth;    /* 1 for a root hub port */
  OSPREY_BYTE portPath[10];
  OSPREY_BYTE valid;
  OSPREY_BYTE changed;
  char symbolicName[255];
  char parentPrefix[260];
  char serialNumber[260];
  char* diskName; /* points at disk.interfaceName of this record once matched */
  char driverKeyName[260];
  char manufacturer[260];
  char product[260];
  DiskRecord disk;
} USBPortRecord;

/* Hub record: one of the maker's hubs (540 bytes). */
typedef struct HubRecord {
  char parentHubPath[255];
  OSPREY_BYTE portsWalked;
  OSPREY_BYTE portNumber;
  OSPREY_BYTE connectionStatus;
  OSPREY_BYTE speed;
  OSPREY_BYTE changed;
  char hubPath[255];
  OSPREY_BYTE portNotes[4][5]; /* ports 1 to 4 */
  OSPREY_BYTE reserved;
  OSPREY_WORD idVendor;
  OSPREY_WORD idProduct;
} HubRecord;

typedef struct UFDBlockMap UFDBlockMap;

/* Block map set made by CreateUFDBlockMap (131 bytes on 32-bit). */
typedef struct UFDBlockMapSet {
  OSPREY_BYTE lunCount; /* at most 32 */
  OSPREY_BYTE chCount;
  OSPREY_BYTE ceCount;
  UFDBlockMap* maps[32];
} UFDBlockMapSet;

/* Block map of one LUN (86 bytes on 32-bit). Bit set: bad, absent or taken. */
struct UFDBlockMap {
  OSPREY_BYTE chCount;       /* 1..4 */
  OSPREY_BYTE ceCount;       /* 1..4 */
  OSPREY_DWORD entries;      /* bitmap bytes per chip */
  OSPREY_DWORD counters[16]; /* per chip, index CE x CH count + CH */
  OSPREY_BYTE** bitmaps[4];  /* bitmaps[CE][CH][byte] */
};

/* Block entry, also the table builder's per-chip cursor (27 bytes). */
typedef struct UFDBlockEntry {
  OSPREY_BYTE ch;
  OSPREY_BYTE ce;
  OSPREY_DWORD byteIndex; /* block number / 8 */
  OSPREY_BYTE bitIndex;   /* block number mod 8; 8 in a cursor: byte used up */
  OSPREY_DWORD firstTableByteIndex;
  OSPREY_DWORD secondTableByteIndex;
  OSPREY_BYTE reserved[8];
  OSPREY_BYTE firstTableBit;
  OSPREY_BYTE secondTableBit;
  OSPREY_BYTE reserved2[2];
} UFDBlockEntry;

/* Block table the system block searches append to (8 bytes on 32-bit). */
typedef struct UFDBlockTable {
  OSPREY_DWORD count;
  UFDBlockEntry* entries;
} UFDBlockTable;

/* Flash parameter record (39 bytes). */
typedef struct UFDFlashInfo {
  OSPREY_BYTE chipCount;
  OSPREY_DWORD systemSearchPages;
  OSPREY_BYTE blockPairs;
  OSPREY_BYTE tableChips;
  OSPREY_BYTE logBlockGroups;
  OSPREY_BYTE freeBlockGroups;
  OSPREY_BYTE planeNumber;
  OSPREY_BYTE internalChips;
  OSPREY_WORD basicBlocks;
  OSPREY_WORD extendedBlocks;
  OSPREY_WORD addressPages;
  OSPREY_WORD actualPages;
  OSPREY_BYTE sectorsPerPage;
  OSPREY_BYTE bitErrorLimit;
  OSPREY_BYTE accessParameter;
  OSPREY_BYTE flags;
  OSPREY_DWORD baseFlashType;
  OSPREY_DWORD productionMode;
  OSPREY_DWORD eraseCount;
  OSPREY_DWORD resultFlags;
} UFDFlashInfo;

/* System information record of the table build (64 bytes). */
typedef struct UFDSystemInfo {
  OSPREY_BYTE makerCode;
  OSPREY_BYTE reserved1;
  OSPREY_BYTE flashIdByte2;
  OSPREY_BYTE reserved3[8];
  OSPREY_BYTE accessParameter; /* bits 3..0 */
  OSPREY_BYTE reserved12[6];
  OSPREY_WORD sectorsPerBlock;
  OSPREY_WORD altSectorsPerBlock;
  OSPREY_BYTE sectorFactorMultiplier;
  OSPREY_BYTE reserved23[3];
  OSPREY_BYTE capacity[4]; /* big-endian */
  OSPREY_BYTE reserved30[2];
  OSPREY_BYTE ceCountDoubled;
  OSPREY_BYTE chCount;
  OSPREY_BYTE ceCount;
  OSPREY_BYTE reserved35[13];
  OSPREY_BYTE chipCount;
  OSPREY_BYTE chCount2;
  OSPREY_BYTE logBlockCount;
  OSPREY_BYTE reserved51[2];
  OSPREY_BYTE tatPages;
  OSPREY_WORD lftPages;
  OSPREY_WORD entriesPerChip;
  OSPREY_WORD lastLftEntries;
  OSPREY_DWORD sectorCount;
} UFDSystemInfo;

/* One string field of the file system parameter record: narrow for the
 * file system library, wide when handed to a method whose name ends in W. */
typedef union FSParamString {
  char* narrow;
  OSPREY_CHAR16* wide;
} FSParamString;

/* File system parameter record: the fields the component touches (42 bytes on 32-bit). */
typedef struct FSParamRecord {
  int32_t result; /* written by the file system library; 0 = success */
  OSPREY_BYTE reserved4[13];
  OSPREY_BYTE mode; /* low three bits 4: leave the volume mounted */
  OSPREY_BYTE reserved18[12];
  FSParamString strings[3];
} FSParamRecord;

/* Source of a whole 16-byte command block (20 bytes, passed by value). */
typedef struct TestCommandBlock {
  OSPREY_BYTE opcode[2]; /* C0, C1 */
  OSPREY_BYTE unused2[2];
  OSPREY_DWORD value32; /* to C2-C5, big-endian */
  OSPREY_BYTE c6;
  OSPREY_BYTE unused9;
  OSPREY_WORD value16; /* to C7-C8, big-endian; also the transfer length */
  OSPREY_BYTE c10;
  OSPREY_BYTE c9;
  OSPREY_BYTE c11;
  OSPREY_BYTE c12;
  OSPREY_BYTE c13;
  OSPREY_BYTE c14;
  OSPREY_BYTE c15;
  OSPREY_BYTE unused19;
} TestCommandBlock;

/* Kinds of outcome (OspreyOutcome.kind). */
#define OSPREY_OUTCOME_OK 0
#define OSPREY_OUTCOME_REFUSED 1       /* the arguments or records were unusable; nothing sent */
#define OSPREY_OUTCOME_DEVICE_ERROR 2  /* a request failed */
#define OSPREY_OUTCOME_VERIFY_FAILED 3 /* the device answered, the result was not good */
#define OSPREY_OUTCOME_REMOVED 4       /* the device is gone */
#define OSPREY_OUTCOME_INTERRUPTED 5

/* Why the last method failed (308 bytes). */
typedef struct OspreyOutcome {
  OSPREY_DWORD kind;         /* OSPREY_OUTCOME_... */
  OSPREY_BYTE commandLength; /* of the request that failed; 0 when none did */
  OSPREY_BYTE command[16];
  OSPREY_BYTE requestDone; /* 1 when the system carried the request out */
  OSPREY_BYTE scsiStatus;
  OSPREY_BYTE senseLength;
  OSPREY_BYTE sense[24];
  OSPREY_DWORD systemError; /* errno of a request the system could not carry out */
  char text[256];           /* UTF-8, NUL-terminated; empty for OSPREY_OUTCOME_OK */
} OspreyOutcome;

/* NAND steps (OspreyStepCounts.step). */
#define OSPREY_STEP_NONE 0
#define OSPREY_STEP_SCAN 1
#define OSPREY_STEP_SORTING 2
#define OSPREY_STEP_SYSTEM_BLOCKS 3
#define OSPREY_STEP_TABLE_BUILD 4
#define OSPREY_STEP_TABLE_CHECK 5

/* What the last NAND step counted (32 bytes); fields a step does not
 * count are 0. */
typedef struct OspreyStepCounts {
  OSPREY_DWORD step; /* OSPREY_STEP_... */
  OSPREY_DWORD chips;
  OSPREY_DWORD badBlocks;    /* scan, sorting */
  OSPREY_DWORD systemBlocks; /* system block search */
  OSPREY_DWORD capacitySectors;
  OSPREY_DWORD lftPages;
  OSPREY_DWORD tatPages;
  OSPREY_DWORD faults; /* table check */
} OspreyStepCounts;

/* Geometry the table check reads the tables with (12 bytes). */
typedef struct OspreyTableGeometry {
  OSPREY_WORD pagesPerBlock;
  OSPREY_BYTE ceCount; /* CEs on the flash; the tables may show each die as one */
  OSPREY_BYTE chCount;
  OSPREY_DWORD blocksPerChip;
  OSPREY_BYTE sectorsPerPage;
  OSPREY_BYTE accessParameter;
  OSPREY_BYTE planes;        /* blocks of a group in the plane-group layout */
  OSPREY_BYTE wordAccessWct; /* 1: the WCT page was written by word access */
  OSPREY_BYTE deep;          /* 1: search every block, read each bad block mark from the flash */
  OSPREY_BYTE reserved[3];
} OspreyTableGeometry;

#define OSPREY_TABLE_FAULTS 64
#define OSPREY_TABLE_FAULT_TEXT 160

/* What the table check read back (10,308 bytes). */
typedef struct OspreyTableReport {
  OSPREY_BYTE found; /* a WCT page was found */
  OSPREY_BYTE onePlane;
  OSPREY_BYTE extWctPage;
  OSPREY_BYTE chips;
  OSPREY_WORD wctBlocks[2];
  OSPREY_WORD extWctBlocks[2];
  OSPREY_DWORD eraseCount;
  OSPREY_DWORD tatPages;
  OSPREY_DWORD lftPages;
  OSPREY_DWORD lftBlocks; /* block numbers listed in LFT pages */
  OSPREY_DWORD vbs;       /* VB groups with at least one block */
  OSPREY_DWORD lastPageEntries;
  OSPREY_DWORD freeListBlocks;
  OSPREY_DWORD extListBlocks;
  OSPREY_DWORD tableBlocks;
  OSPREY_DWORD capacity;      /* sectors the LFT pages give; 0 when unknown */
  OSPREY_DWORD faultCount;    /* entries of faults in use */
  OSPREY_DWORD faultsLeftOut; /* faults found beyond those */
  OSPREY_BYTE deep;           /* the check was the deep one */
  OSPREY_BYTE reserved[3];
  OSPREY_DWORD searchedBlocks; /* blocks of chip 0 searched for the WCT page */
  char faults[OSPREY_TABLE_FAULTS][OSPREY_TABLE_FAULT_TEXT]; /* UTF-8, NUL-terminated */
} OspreyTableReport;

#pragma pack(pop)

OSPREY_CHECK_SIZE(DiskRecord, 684);
OSPREY_CHECK_OFFSET(DiskRecord, inquiry, 3);
OSPREY_CHECK_OFFSET(DiskRecord, capacity, 131);
OSPREY_CHECK_OFFSET(DiskRecord, interfaceName, 139);
OSPREY_CHECK_OFFSET(DiskRecord, volumeCount, 394);
OSPREY_CHECK_OFFSET(DiskRecord, driveLetters, 395);
OSPREY_CHECK_OFFSET(DiskRecord, letterSearchWork, 419);
OSPREY_CHECK_OFFSET(DiskRecord, devInst, 420);
OSPREY_CHECK_OFFSET(DiskRecord, hardwareId, 424);

OSPREY_CHECK_SIZE(USBPortRecord, 2528 + OSPREY_PTR_GROWTH);
OSPREY_CHECK_OFFSET(USBPortRecord, idVendor, 2);
OSPREY_CHECK_OFFSET(USBPortRecord, idProduct, 4);
OSPREY_CHECK_OFFSET(USBPortRecord, speed, 6);
OSPREY_CHECK_OFFSET(USBPortRecord, hubPath, 7);
OSPREY_CHECK_OFFSET(USBPortRecord, portsWalked, 264);
OSPREY_CHECK_OFFSET(USBPortRecord, portNumber, 268);
OSPREY_CHECK_OFFSET(USBPortRecord, hubDepth, 272);
OSPREY_CHECK_OFFSET(USBPortRecord, portPath, 273);
OSPREY_CHECK_OFFSET(USBPortRecord, valid, 283);
OSPREY_CHECK_OFFSET(USBPortRecord, changed, 284);
OSPREY_CHECK_OFFSET(USBPortRecord, symbolicName, 285);
OSPREY_CHECK_OFFSET(USBPortRecord, parentPrefix, 540);
OSPREY_CHECK_OFFSET(USBPortRecord, serialNumber, 800);
OSPREY_CHECK_OFFSET(USBPortRecord, diskName, 1060);
OSPREY_CHECK_OFFSET(USBPortRecord, driverKeyName, 1064 + OSPREY_PTR_GROWTH);
OSPREY_CHECK_OFFSET(USBPortRecord, manufacturer, 1324 + OSPREY_PTR_GROWTH);
OSPREY_CHECK_OFFSET(USBPortRecord, product, 1584 + OSPREY_PTR_GROWTH);
OSPREY_CHECK_OFFSET(USBPortRecord, disk, 1844 + OSPREY_PTR_GROWTH);

OSPREY_CHECK_SIZE(HubRecord, 540);
OSPREY_CHECK_OFFSET(HubRecord, portsWalked, 255);
OSPREY_CHECK_OFFSET(HubRecord, portNumber, 256);
OSPREY_CHECK_OFFSET(HubRecord, connectionStatus, 257);
OSPREY_CHECK_OFFSET(HubRecord, speed, 258);
OSPREY_CHECK_OFFSET(HubRecord, changed, 259);
OSPREY_CHECK_OFFSET(HubRecord, hubPath, 260);
OSPREY_CHECK_OFFSET(HubRecord, portNotes, 515);
OSPREY_CHECK_OFFSET(HubRecord, idVendor, 536);
OSPREY_CHECK_OFFSET(HubRecord, idProduct, 538);

OSPREY_CHECK_SIZE(UFDBlockMapSet, 3 + 32 * sizeof(void*));
OSPREY_CHECK_OFFSET(UFDBlockMapSet, chCount, 1);
OSPREY_CHECK_OFFSET(UFDBlockMapSet, ceCount, 2);
OSPREY_CHECK_OFFSET(UFDBlockMapSet, maps, 3);

OSPREY_CHECK_SIZE(UFDBlockMap, 70 + 4 * sizeof(void*));
OSPREY_CHECK_OFFSET(UFDBlockMap, ceCount, 1);
OSPREY_CHECK_OFFSET(UFDBlockMap, entries, 2);
OSPREY_CHECK_OFFSET(UFDBlockMap, counters, 6);
OSPREY_CHECK_OFFSET(UFDBlockMap, bitmaps, 70);

OSPREY_CHECK_SIZE(UFDBlockEntry, 27);
OSPREY_CHECK_OFFSET(UFDBlockEntry, byteIndex, 2);
OSPREY_CHECK_OFFSET(UFDBlockEntry, bitIndex, 6);
OSPREY_CHECK_OFFSET(UFDBlockEntry, firstTableByteIndex, 7);
OSPREY_CHECK_OFFSET(UFDBlockEntry, secondTableByteIndex, 11);
OSPREY_CHECK_OFFSET(UFDBlockEntry, firstTableBit, 23);
OSPREY_CHECK_OFFSET(UFDBlockEntry, secondTableBit, 24);

OSPREY_CHECK_SIZE(UFDBlockTable, 4 + sizeof(void*));
OSPREY_CHECK_OFFSET(UFDBlockTable, entries, 4);

OSPREY_CHECK_SIZE(UFDFlashInfo, 39);
OSPREY_CHECK_OFFSET(UFDFlashInfo, systemSearchPages, 1);
OSPREY_CHECK_OFFSET(UFDFlashInfo, blockPairs, 5);
OSPREY_CHECK_OFFSET(UFDFlashInfo, tableChips, 6);
OSPREY_CHECK_OFFSET(UFDFlashInfo, logBlockGroups, 7);
OSPREY_CHECK_OFFSET(UFDFlashInfo, freeBlockGroups, 8);
OSPREY_CHECK_OFFSET(UFDFlashInfo, planeNumber, 9);
OSPREY_CHECK_OFFSET(UFDFlashInfo, internalChips, 10);
OSPREY_CHECK_OFFSET(UFDFlashInfo, basicBlocks, 11);
OSPREY_CHECK_OFFSET(UFDFlashInfo, extendedBlocks, 13);
OSPREY_CHECK_OFFSET(UFDFlashInfo, addressPages, 15);
OSPREY_CHECK_OFFSET(UFDFlashInfo, actualPages, 17);
OSPREY_CHECK_OFFSET(UFDFlashInfo, sectorsPerPage, 19);
OSPREY_CHECK_OFFSET(UFDFlashInfo, bitErrorLimit, 20);
OSPREY_CHECK_OFFSET(UFDFlashInfo, accessParameter, 21);
OSPREY_CHECK_OFFSET(UFDFlashInfo, flags, 22);
OSPREY_CHECK_OFFSET(UFDFlashInfo, baseFlashType, 23);
OSPREY_CHECK_OFFSET(UFDFlashInfo, productionMode, 27);
OSPREY_CHECK_OFFSET(UFDFlashInfo, eraseCount, 31);
OSPREY_CHECK_OFFSET(UFDFlashInfo, resultFlags, 35);

OSPREY_CHECK_SIZE(UFDSystemInfo, 64);
OSPREY_CHECK_OFFSET(UFDSystemInfo, flashIdByte2, 2);
OSPREY_CHECK_OFFSET(UFDSystemInfo, accessParameter, 11);
OSPREY_CHECK_OFFSET(UFDSystemInfo, sectorsPerBlock, 18);
OSPREY_CHECK_OFFSET(UFDSystemInfo, altSectorsPerBlock, 20);
OSPREY_CHECK_OFFSET(UFDSystemInfo, sectorFactorMultiplier, 22);
OSPREY_CHECK_OFFSET(UFDSystemInfo, capacity, 26);
OSPREY_CHECK_OFFSET(UFDSystemInfo, ceCountDoubled, 32);
OSPREY_CHECK_OFFSET(UFDSystemInfo, chCount, 33);
OSPREY_CHECK_OFFSET(UFDSystemInfo, ceCount, 34);
OSPREY_CHECK_OFFSET(UFDSystemInfo, chipCount, 48);
OSPREY_CHECK_OFFSET(UFDSystemInfo, chCount2, 49);
OSPREY_CHECK_OFFSET(UFDSystemInfo, logBlockCount, 50);
OSPREY_CHECK_OFFSET(UFDSystemInfo, tatPages, 53);
OSPREY_CHECK_OFFSET(UFDSystemInfo, lftPages, 54);
OSPREY_CHECK_OFFSET(UFDSystemInfo, entriesPerChip, 56);
OSPREY_CHECK_OFFSET(UFDSystemInfo, lastLftEntries, 58);
OSPREY_CHECK_OFFSET(UFDSystemInfo, sectorCount, 60);

OSPREY_CHECK_SIZE(FSParamRecord, 30 + 3 * sizeof(void*));
OSPREY_CHECK_OFFSET(FSParamRecord, mode, 17);
OSPREY_CHECK_OFFSET(FSParamRecord, strings, 30);

OSPREY_CHECK_SIZE(OspreyOutcome, 308);
OSPREY_CHECK_OFFSET(OspreyOutcome, commandLength, 4);
OSPREY_CHECK_OFFSET(OspreyOutcome, command, 5);
OSPREY_CHECK_OFFSET(OspreyOutcome, requestDone, 21);
OSPREY_CHECK_OFFSET(OspreyOutcome, scsiStatus, 22);
OSPREY_CHECK_OFFSET(OspreyOutcome, senseLength, 23);
OSPREY_CHECK_OFFSET(OspreyOutcome, sense, 24);
OSPREY_CHECK_OFFSET(OspreyOutcome, systemError, 48);
OSPREY_CHECK_OFFSET(OspreyOutcome, text, 52);

OSPREY_CHECK_SIZE(OspreyStepCounts, 32);
OSPREY_CHECK_OFFSET(OspreyStepCounts, badBlocks, 8);
OSPREY_CHECK_OFFSET(OspreyStepCounts, faults, 28);

OSPREY_CHECK_SIZE(OspreyTableGeometry, 16);
OSPREY_CHECK_OFFSET(OspreyTableGeometry, deep, 12);
OSPREY_CHECK_OFFSET(OspreyTableGeometry, blocksPerChip, 4);
OSPREY_CHECK_OFFSET(OspreyTableGeometry, wordAccessWct, 11);

OSPREY_CHECK_SIZE(OspreyTableReport, 68 + OSPREY_TABLE_FAULTS * OSPREY_TABLE_FAULT_TEXT);
OSPREY_CHECK_OFFSET(OspreyTableReport, wctBlocks, 4);
OSPREY_CHECK_OFFSET(OspreyTableReport, eraseCount, 12);
OSPREY_CHECK_OFFSET(OspreyTableReport, capacity, 48);
OSPREY_CHECK_OFFSET(OspreyTableReport, faultCount, 52);
OSPREY_CHECK_OFFSET(OspreyTableReport, searchedBlocks, 64);
OSPREY_CHECK_OFFSET(OspreyTableReport, faults, 68);

OSPREY_CHECK_SIZE(TestCommandBlock, 20);
OSPREY_CHECK_OFFSET(TestCommandBlock, value32, 4);
OSPREY_CHECK_OFFSET(TestCommandBlock, c6, 8);
OSPREY_CHECK_OFFSET(TestCommandBlock, value16, 10);
OSPREY_CHECK_OFFSET(TestCommandBlock, c10, 12);
OSPREY_CHECK_OFFSET(TestCommandBlock, c11, 14);
OSPREY_CHECK_OFFSET(TestCommandBlock, c13, 16);

/* ---- Interfaces --------------------------------------------------------- */

/* One declaration serves both languages: in C++ an abstract class, in C a
 * struct holding lpVtbl and the table of function pointers it points to. */
#if defined(__i386__)
#define OSPREY_CALL __attribute__((stdcall))
#else
#define OSPREY_CALL
#endif

#ifdef __cplusplus
#define OSPREY_INTERFACE(name, base) struct name : public base
#define OSPREY_ROOT_INTERFACE(name) struct name
#define OSPREY_INTERFACE_END(name) ;
/* Objects are freed by their own Release, never through an interface. */
#define OSPREY_NO_DELETE(name) \
 protected:                    \
  ~name() = default;
#define OSPREY_METHOD(type, method) virtual type OSPREY_CALL method
#define OSPREY_PURE = 0
#define OSPREY_THIS_
#define OSPREY_THIS void
#else
#define OSPREY_INTERFACE(name, base) struct name##Vtbl
#define OSPREY_ROOT_INTERFACE(name) struct name##Vtbl
#define OSPREY_INTERFACE_END(name)   \
  ;                                  \
  struct name {                      \
    const struct name##Vtbl* lpVtbl; \
  };
#define OSPREY_METHOD(type, method) type(OSPREY_CALL* method)
#define OSPREY_PURE
#define OSPREY_NO_DELETE(name)
#define OSPREY_THIS_ OSPREY_SELF *This,
#define OSPREY_THIS OSPREY_SELF* This
#endif

typedef struct IOspreyCtrl IOspreyCtrl;
typedef struct IOspreyCtrl2 IOspreyCtrl2;
typedef struct IOspreyStatus IOspreyStatus;
#ifndef __cplusplus
typedef struct IUnknown IUnknown;
typedef struct IClassFactory IClassFactory;
typedef struct IUnknownVtbl IUnknownVtbl;
typedef struct IClassFactoryVtbl IClassFactoryVtbl;
typedef struct IOspreyCtrlVtbl IOspreyCtrlVtbl;
typedef struct IOspreyCtrl2Vtbl IOspreyCtrl2Vtbl;
typedef struct IOspreyStatusVtbl IOspreyStatusVtbl;
#endif

#define OSPREY_IUNKNOWN_METHODS                                 \
  OSPREY_METHOD(OSPREY_HRESULT, QueryInterface)                 \
  (OSPREY_THIS_ OSPREY_REFIID riid, void** object) OSPREY_PURE; \
  OSPREY_METHOD(OSPREY_ULONG, AddRef)(OSPREY_THIS) OSPREY_PURE; \
  OSPREY_METHOD(OSPREY_ULONG, Release)(OSPREY_THIS) OSPREY_PURE;

#ifndef __cplusplus
#define OSPREY_SELF IUnknown
OSPREY_ROOT_INTERFACE(IUnknown){OSPREY_IUNKNOWN_METHODS} OSPREY_INTERFACE_END(IUnknown)
#undef OSPREY_SELF

#define OSPREY_SELF IClassFactory
    OSPREY_INTERFACE(IClassFactory, IUnknown) {
  OSPREY_IUNKNOWN_METHODS
  OSPREY_METHOD(OSPREY_HRESULT, CreateInstance)
  (OSPREY_THIS_ IUnknown * outer, OSPREY_REFIID riid, void** object) OSPREY_PURE;
  OSPREY_METHOD(OSPREY_HRESULT, LockServer)(OSPREY_THIS_ OSPREY_BOOL lock) OSPREY_PURE;
}
OSPREY_INTERFACE_END(IClassFactory)
#undef OSPREY_SELF
#endif

/* Disk discovery, hubs and ports, file system images, registry upkeep,
 * standard SCSI access, bridge functions and NAND production. Methods that
 * take a disk handle table use the entry at the disk index; results are 1
 * for success and 0 for failure unless noted. */
#define OSPREY_SELF IOspreyCtrl
OSPREY_INTERFACE(IOspreyCtrl, IUnknown) {
  OSPREY_IUNKNOWN_METHODS
  /*  3 */ OSPREY_METHOD(int32_t, ScanDiskPath)(OSPREY_THIS_ DiskRecord * records) OSPREY_PURE;
  /*  4 */ OSPREY_METHOD(int32_t, OpenDiskPath)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                                OSPREY_BYTE index) OSPREY_PURE;
  /*  5 */ OSPREY_METHOD(int32_t, CloseDiskPath)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                                 OSPREY_BYTE index) OSPREY_PURE;
  /*  6 */ OSPREY_METHOD(int32_t, ReadDisk)(OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index,
                                            OSPREY_DWORD startBlock, OSPREY_DWORD byteCount,
                                            OSPREY_BYTE * buffer) OSPREY_PURE;
  /*  7 */ OSPREY_METHOD(int32_t, WriteDiskSimple)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_DWORD startBlock,
      OSPREY_DWORD byteCount, const OSPREY_BYTE* buffer) OSPREY_PURE;
  /*  8 */ OSPREY_METHOD(int32_t, ScanDiskPathBySymbolicName)(OSPREY_THIS_ DiskRecord * records)
      OSPREY_PURE;
  /*  9 */ OSPREY_METHOD(int32_t, OpenDiskPathBySymbolicName)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, const char* name) OSPREY_PURE;
  /* 10 */ OSPREY_METHOD(int32_t, EnumerateScanUSBPort)(OSPREY_THIS_ USBPortRecord * ports)
      OSPREY_PURE;
  /* 11 */ OSPREY_METHOD(int32_t, PollingSingleUSBPort)(OSPREY_THIS_ USBPortRecord * port)
      OSPREY_PURE;
  /* 12 */ OSPREY_METHOD(int32_t, CreateFileSystemImage)(OSPREY_THIS_ FSParamRecord * record)
      OSPREY_PURE;
  /* 13 */ OSPREY_METHOD(int32_t, CreateFileSystemImageW)(OSPREY_THIS_ FSParamRecord * record)
      OSPREY_PURE;
  /* 14 */ OSPREY_METHOD(int32_t, BuildDriveFileSystem)(OSPREY_THIS_ FSParamRecord * record,
                                                        OSPREY_DWORD drive) OSPREY_PURE;
  /* 15 */ OSPREY_METHOD(int32_t, BuildDriveFileSystemW)(OSPREY_THIS_ FSParamRecord * record,
                                                         OSPREY_DWORD drive) OSPREY_PURE;
  /* 16 */ OSPREY_METHOD(int32_t, BuildPhyDiskFileSystem)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, FSParamRecord * record) OSPREY_PURE;
  /* 17 */ OSPREY_METHOD(int32_t, BuildPhyDiskFileSystemW)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, FSParamRecord * record) OSPREY_PURE;
  /* 18 */ OSPREY_METHOD(int32_t, Disk_Lock)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                             OSPREY_BYTE index, OSPREY_HANDLE * volume) OSPREY_PURE;
  /* 19 */ OSPREY_METHOD(int32_t, Disk_Unlock)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                               OSPREY_BYTE index, OSPREY_HANDLE volume) OSPREY_PURE;
  /* 20 */ OSPREY_METHOD(int32_t, ReadWriteButton_USD)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE flag, OSPREY_BYTE value,
      OSPREY_BYTE * output) OSPREY_PURE;
  /* 21 */ OSPREY_METHOD(int32_t, VendorCommand80)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE flag, OSPREY_BYTE c12,
      OSPREY_BYTE c13, OSPREY_DWORD address, OSPREY_WORD length, OSPREY_BYTE * data) OSPREY_PURE;
  /* 22 */ OSPREY_METHOD(int32_t, VendorCommand81)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE flag, OSPREY_BYTE c13,
      OSPREY_DWORD address, OSPREY_WORD length, OSPREY_BYTE * data) OSPREY_PURE;
  /* 23 */ OSPREY_METHOD(int32_t, GetPMInfo_USD)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                                 OSPREY_BYTE index, OSPREY_WORD length,
                                                 OSPREY_BYTE * output) OSPREY_PURE;
  /* 24 */ OSPREY_METHOD(int32_t, EnableDisableSuspned_USD)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE enable) OSPREY_PURE;
  /* 25 */ OSPREY_METHOD(int32_t, SetTimer_USD)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                                OSPREY_BYTE index, OSPREY_WORD timer) OSPREY_PURE;
  /* 26 */ OSPREY_METHOD(int32_t, ScanFlashBlock)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, UFDBlockMap * map,
      OSPREY_WORD pagesPerBlock, OSPREY_WORD scanWord, OSPREY_BYTE config) OSPREY_PURE;
  /* 27 */ OSPREY_METHOD(int32_t, FindISPAndCISUseBlock)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, UFDBlockMap * map,
      UFDBlockTable * table, UFDFlashInfo * info) OSPREY_PURE;
  /* 28 */ OSPREY_METHOD(int32_t, BuildUFDSystemTable)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, UFDBlockMap * map,
      UFDFlashInfo * info, UFDSystemInfo * system) OSPREY_PURE;
  /* 29 */ OSPREY_METHOD(int32_t, ReadFlashID_UFD)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                                   OSPREY_BYTE index, OSPREY_DWORD chipSelect,
                                                   OSPREY_BYTE * id) OSPREY_PURE;
  /* 30: null when the set cannot be made */
  OSPREY_METHOD(UFDBlockMapSet*, CreateUFDBlockMap)
  (OSPREY_THIS_ OSPREY_BYTE lunCount, OSPREY_BYTE ceCount, OSPREY_BYTE chCount,
   OSPREY_DWORD entries) OSPREY_PURE;
  /* 31 */ OSPREY_METHOD(void, DeleteUFDBlockMap)(OSPREY_THIS_ UFDBlockMapSet * set) OSPREY_PURE;
  /* 32: bits above 7 and places outside the map are ignored */
  OSPREY_METHOD(void, SetUFDBlockMap)
  (OSPREY_THIS_ UFDBlockMap * map, OSPREY_BYTE ce, OSPREY_BYTE ch, OSPREY_DWORD byteIndex,
   OSPREY_BYTE bit, OSPREY_BYTE value) OSPREY_PURE;
  /* 33: the bit, or 0xFF for a bit above 7 or a place outside the map */
  OSPREY_METHOD(OSPREY_BYTE, GetUFDBlockMap)
  (OSPREY_THIS_ UFDBlockMap * map, OSPREY_BYTE ce, OSPREY_BYTE ch, OSPREY_DWORD byteIndex,
   OSPREY_BYTE bit) OSPREY_PURE;
  /* 34 */ OSPREY_METHOD(int32_t, DisableProductFilter)(OSPREY_THIS) OSPREY_PURE;
  /* 35: turns 0x55 into 0xAA and answers 1 */
  OSPREY_METHOD(int32_t, LinkTest)(OSPREY_THIS_ OSPREY_BYTE * value) OSPREY_PURE;
  /* 36 */ OSPREY_METHOD(int32_t, SetDebugDmpFilePathSS)(OSPREY_THIS_ const OSPREY_CHAR16* path)
      OSPREY_PURE;
  /* 37 */ OSPREY_METHOD(int32_t, ForceInUSB30)(OSPREY_THIS) OSPREY_PURE;
  /* 38 */ OSPREY_METHOD(int32_t, ReadCapacity)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                                OSPREY_BYTE index, OSPREY_DWORD * lastBlock,
                                                OSPREY_DWORD * blockLength) OSPREY_PURE;
  /* 39 */ OSPREY_METHOD(int32_t, ScanHub)(OSPREY_THIS_ HubRecord * hubs) OSPREY_PURE;
  /* 40 */ OSPREY_METHOD(int32_t, PollingHubPort)(OSPREY_THIS_ HubRecord * hub) OSPREY_PURE;
  /* 41 */ OSPREY_METHOD(int32_t, INITISP_UFD)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_DWORD address,
      OSPREY_DWORD length, const OSPREY_BYTE* data) OSPREY_PURE;
  /* 42 */ OSPREY_METHOD(int32_t, CPUReset_UFD)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                                OSPREY_BYTE index) OSPREY_PURE;
  /* 43 */ OSPREY_METHOD(int32_t, SetHDCapLED_USD)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE value) OSPREY_PURE;
  /* 44 */ OSPREY_METHOD(int32_t, ReadCapacityEx)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE lun,
      OSPREY_DWORD * lastBlock, OSPREY_DWORD * blockLength) OSPREY_PURE;
  /* 45 */ OSPREY_METHOD(int32_t, ReadDiskEx)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE lun,
      OSPREY_DWORD startBlock, OSPREY_DWORD byteCount, OSPREY_BYTE * buffer, OSPREY_DWORD * ticks)
      OSPREY_PURE;
  /* 46 */ OSPREY_METHOD(int32_t, WriteDisk)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE lun,
      OSPREY_DWORD startBlock, OSPREY_DWORD byteCount, const OSPREY_BYTE* buffer,
      OSPREY_DWORD* ticks) OSPREY_PURE;
  /* 47 */ OSPREY_METHOD(int32_t, ATAIdentify_USD)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                                   OSPREY_BYTE index, OSPREY_DWORD transferLength,
                                                   OSPREY_BYTE * output) OSPREY_PURE;
  /* 48 */ OSPREY_METHOD(int32_t, DeviceSafeRemoval)(OSPREY_THIS_ OSPREY_DWORD devInst) OSPREY_PURE;
  /* 49 */ OSPREY_METHOD(int32_t, UFDCacheClear_UFD)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                                     OSPREY_BYTE index) OSPREY_PURE;
  /* 50 */ OSPREY_METHOD(int32_t, MediumLoadUnload_UFD)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                                        OSPREY_BYTE index, OSPREY_BYTE lun,
                                                        OSPREY_BYTE startStop) OSPREY_PURE;
  /* 51 */ OSPREY_METHOD(int32_t, ReadInquery)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE * inquiry) OSPREY_PURE;
  /* 52 */ OSPREY_METHOD(int32_t, ChipReset)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                             OSPREY_BYTE index) OSPREY_PURE;
  /* 53 */ OSPREY_METHOD(int32_t, DeleteDevRegistryRecord)(OSPREY_THIS_ OSPREY_DWORD vendorId,
                                                           OSPREY_DWORD productId) OSPREY_PURE;
  /* 54 */ OSPREY_METHOD(int32_t, ActiveFilterDriver)(OSPREY_THIS_ OSPREY_DWORD mode) OSPREY_PURE;
  /* 55 */ OSPREY_METHOD(int32_t, DeleteDevRegistryRecordEx)(
      OSPREY_THIS_ OSPREY_DWORD vendorId, OSPREY_DWORD productId, const OSPREY_CHAR16* vendorText,
      const OSPREY_CHAR16* productText, const OSPREY_CHAR16* revisionText) OSPREY_PURE;
  /* 56 */ OSPREY_METHOD(int32_t, SetIgnoredRegistry)(OSPREY_THIS_ OSPREY_DWORD vendorId,
                                                      OSPREY_DWORD productId) OSPREY_PURE;
  /* 57 */ OSPREY_METHOD(int32_t, BuildPhyDiskFileSystemExW)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, FSParamRecord * record,
      OSPREY_DWORD flags) OSPREY_PURE;
  /* 58 */ OSPREY_METHOD(int32_t, GetFAT32RootSectorAddr)(OSPREY_THIS_ FSParamRecord * record,
                                                          OSPREY_DWORD * address) OSPREY_PURE;
  /* 59 */ OSPREY_METHOD(int32_t, PollingSingleUSBPortEx)(
      OSPREY_THIS_ USBPortRecord * port, OSPREY_BYTE checkMask, OSPREY_DWORD tag) OSPREY_PURE;
  /* 60 */ OSPREY_METHOD(int32_t, ChipResetEx)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                               OSPREY_BYTE index) OSPREY_PURE;
  /* 61 */ OSPREY_METHOD(int32_t, ReadWriteSPI_USD)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE operation,
      OSPREY_DWORD value, OSPREY_DWORD address, OSPREY_BYTE byteValue, OSPREY_WORD value16,
      OSPREY_WORD length, OSPREY_BYTE * data) OSPREY_PURE;
  OSPREY_NO_DELETE(IOspreyCtrl)
}
OSPREY_INTERFACE_END(IOspreyCtrl)
#undef OSPREY_SELF

/* Vendor configuration commands. For read/write pairs a flag of 1 selects
 * the read form. Results are 1 for success and 0 for failure. */
#define OSPREY_SELF IOspreyCtrl2
OSPREY_INTERFACE(IOspreyCtrl2, IUnknown) {
  OSPREY_IUNKNOWN_METHODS
  /*  3 */ OSPREY_METHOD(int32_t, ReadCode)(OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index,
                                            OSPREY_WORD address, OSPREY_WORD length,
                                            OSPREY_BYTE * output) OSPREY_PURE;
  /*  4 */ OSPREY_METHOD(int32_t, ReadWriteData)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE flag,
      OSPREY_WORD address, OSPREY_WORD length, OSPREY_BYTE * data) OSPREY_PURE;
  /*  5 */ OSPREY_METHOD(int32_t, ReadWriteXdata)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE flag,
      OSPREY_WORD address, OSPREY_WORD length, OSPREY_BYTE * data) OSPREY_PURE;
  /*  6 */ OSPREY_METHOD(int32_t, CPUReset)(OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index)
      OSPREY_PURE;
  /*  7 */ OSPREY_METHOD(int32_t, ReadDeivceID)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE * output) OSPREY_PURE;
  /*  8 */ OSPREY_METHOD(int32_t, ReadWriteLUNCONFIG)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE flag, OSPREY_BYTE * data)
      OSPREY_PURE;
  /*  9 */ OSPREY_METHOD(int32_t, ReadWriteLUNDATA)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE flag,
      OSPREY_DWORD address, OSPREY_WORD length, OSPREY_BYTE * data) OSPREY_PURE;
  /* 10 */ OSPREY_METHOD(int32_t, DeviceChange)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                                OSPREY_BYTE index) OSPREY_PURE;
  /* 11 */ OSPREY_METHOD(int32_t, MediaChange)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                               OSPREY_BYTE index) OSPREY_PURE;
  /* 12 */ OSPREY_METHOD(int32_t, WriteProtect)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                                OSPREY_BYTE index, OSPREY_BYTE value) OSPREY_PURE;
  /* 13 */ OSPREY_METHOD(int32_t, ReadWriteLunType)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE flag, OSPREY_BYTE value,
      OSPREY_BYTE * output) OSPREY_PURE;
  /* 14 */ OSPREY_METHOD(int32_t, ReadWriteLunNo)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE flag, OSPREY_BYTE value,
      OSPREY_BYTE * output) OSPREY_PURE;
  /* 15 */ OSPREY_METHOD(int32_t, ReadWriteLunID)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE flag, OSPREY_BYTE value,
      OSPREY_BYTE * output) OSPREY_PURE;
  /* 16 */ OSPREY_METHOD(int32_t, LogLunIndex)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                               OSPREY_BYTE index, OSPREY_BYTE * output) OSPREY_PURE;
  /* 17 */ OSPREY_METHOD(int32_t, HidLunIndex)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                               OSPREY_BYTE index, OSPREY_BYTE * output) OSPREY_PURE;
  /* 18 */ OSPREY_METHOD(int32_t, GetFWKey)(OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index,
                                            OSPREY_BYTE value, OSPREY_BYTE * output) OSPREY_PURE;
  /* 19 */ OSPREY_METHOD(int32_t, InitPassWord)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                                OSPREY_BYTE index, const OSPREY_BYTE* input)
      OSPREY_PURE;
  /* 20 */ OSPREY_METHOD(int32_t, GetPassWord)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                               OSPREY_BYTE index, OSPREY_BYTE * output) OSPREY_PURE;
  /* 21 */ OSPREY_METHOD(int32_t, VerifyPassWord)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                                  OSPREY_BYTE index, const OSPREY_BYTE* input)
      OSPREY_PURE;
  /* 22 */ OSPREY_METHOD(int32_t, CheckSecurity)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                                 OSPREY_BYTE index, OSPREY_BYTE value,
                                                 OSPREY_BYTE * output) OSPREY_PURE;
  /* 23 */ OSPREY_METHOD(int32_t, ClearCache)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                              OSPREY_BYTE index) OSPREY_PURE;
  /* 24 */ OSPREY_METHOD(int32_t, ReadWriteEEPROM)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE flag, OSPREY_BYTE c12,
      OSPREY_BYTE c13, OSPREY_DWORD address, OSPREY_WORD length, OSPREY_BYTE * data) OSPREY_PURE;
  /* 25 */ OSPREY_METHOD(int32_t, ReadWriteFW)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE flag, OSPREY_BYTE c13,
      OSPREY_DWORD address, OSPREY_WORD length, OSPREY_BYTE * data) OSPREY_PURE;
  /* 26 */ OSPREY_METHOD(int32_t, BIST)(OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index,
                                        OSPREY_BYTE * output) OSPREY_PURE;
  /* 27 */ OSPREY_METHOD(int32_t, DeviceConnect)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                                 OSPREY_BYTE index, OSPREY_BYTE value) OSPREY_PURE;
  /* 28 */ OSPREY_METHOD(int32_t, Erase)(OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index)
      OSPREY_PURE;
  /* 29 */ OSPREY_METHOD(int32_t, ReadWritePartition)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE flag,
      OSPREY_DWORD address, OSPREY_WORD length, OSPREY_BYTE * data) OSPREY_PURE;
  /* 30 */ OSPREY_METHOD(int32_t, ReadWriteButton)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE flag, OSPREY_BYTE value,
      OSPREY_BYTE * output) OSPREY_PURE;
  /* 31 */ OSPREY_METHOD(int32_t, EndSgmt)(OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index)
      OSPREY_PURE;
  /* 32 */ OSPREY_METHOD(int32_t, InitSgmt)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE a, OSPREY_BYTE b,
      OSPREY_BYTE c, OSPREY_WORD length, const OSPREY_BYTE* data) OSPREY_PURE;
  /* 33 */ OSPREY_METHOD(int32_t, ReadFlashID)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                               OSPREY_BYTE index, OSPREY_BYTE value,
                                               OSPREY_BYTE * output) OSPREY_PURE;
  /* 34 */ OSPREY_METHOD(int32_t, ReadWriteSYSReady)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE flag, OSPREY_BYTE value,
      OSPREY_BYTE * output) OSPREY_PURE;
  /* 35 */ OSPREY_METHOD(int32_t, ReadWriteSYSAddress)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE flag, OSPREY_BYTE * data)
      OSPREY_PURE;
  /* 36 */ OSPREY_METHOD(int32_t, ReadWriteFlashMethod)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE flag, OSPREY_BYTE * data)
      OSPREY_PURE;
  /* 37 */ OSPREY_METHOD(int32_t, ReadWriteSpare)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE flag, OSPREY_BYTE c9,
      OSPREY_BYTE c10, OSPREY_DWORD address, OSPREY_WORD length, OSPREY_BYTE * data) OSPREY_PURE;
  /* 38: spareTag holds the four tag bytes, the first one lowest */
  OSPREY_METHOD(int32_t, ReadWriteBlock)
  (OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE flag, OSPREY_BYTE c7,
   OSPREY_BYTE c9, OSPREY_DWORD spareTag, OSPREY_WORD spareValue, OSPREY_DWORD address,
   OSPREY_DWORD length, OSPREY_BYTE * data) OSPREY_PURE;
  /* 39 */ OSPREY_METHOD(int32_t, BlockErase)(OSPREY_THIS_ OSPREY_HANDLE * handles,
                                              OSPREY_BYTE index, OSPREY_DWORD address,
                                              OSPREY_BYTE * output) OSPREY_PURE;
  /* 40 */ OSPREY_METHOD(int32_t, ReadSts)(OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index,
                                           OSPREY_DWORD address, OSPREY_BYTE * output) OSPREY_PURE;
  /* 41 */ OSPREY_METHOD(int32_t, MarkBad)(OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index,
                                           OSPREY_DWORD address, OSPREY_BYTE c8, OSPREY_BYTE c11,
                                           OSPREY_BYTE c12) OSPREY_PURE;
  /* 42 */ OSPREY_METHOD(int32_t, CheckBad)(OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index,
                                            OSPREY_DWORD address, OSPREY_BYTE c9, OSPREY_BYTE c10,
                                            OSPREY_BYTE c11, OSPREY_BYTE c12, OSPREY_WORD length,
                                            OSPREY_BYTE * output) OSPREY_PURE;
  /* 43 */ OSPREY_METHOD(int32_t, EraseSys)(OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index,
                                            OSPREY_DWORD address, OSPREY_BYTE c9, OSPREY_BYTE c10,
                                            OSPREY_BYTE c11, OSPREY_BYTE c12, OSPREY_WORD length,
                                            OSPREY_BYTE * output) OSPREY_PURE;
  /* 44 */ OSPREY_METHOD(int32_t, ReadWriteTestCmd)(
      OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, OSPREY_BYTE flag,
      TestCommandBlock block, OSPREY_BYTE * data) OSPREY_PURE;
  OSPREY_NO_DELETE(IOspreyCtrl2)
}
OSPREY_INTERFACE_END(IOspreyCtrl2)
#undef OSPREY_SELF

/* Why a method failed, for clients that want more than 1 or 0. Both
 * objects answer QueryInterface for it; it reports the object's last NAND
 * step, vendor command or standard command (sector, capacity, inquiry)
 * method (methods of other kinds leave it as it was). Results are 1, or 0
 * for a null record. */
#define OSPREY_SELF IOspreyStatus
OSPREY_INTERFACE(IOspreyStatus, IUnknown) {
  OSPREY_IUNKNOWN_METHODS
  /*  3 */ OSPREY_METHOD(int32_t, GetLastOutcome)(OSPREY_THIS_ OspreyOutcome * outcome) OSPREY_PURE;
  /*  4 */ OSPREY_METHOD(int32_t, GetStepCounts)(OSPREY_THIS_ OspreyStepCounts * counts)
      OSPREY_PURE;
  /*  5: the table check, a NAND step of its own: reads the system tables
   * back and fills the report; 1 when they are sound. With the map (may be
   * null) every listed block must be free in it and every table block set;
   * with the system record (may be null) its counts and capacity must agree
   * with the pages. Reads only. */
  OSPREY_METHOD(int32_t, CheckUFDSystemTable)
  (OSPREY_THIS_ OSPREY_HANDLE * handles, OSPREY_BYTE index, const OspreyTableGeometry* geometry,
   const UFDBlockMap* map, const UFDSystemInfo* system, OspreyTableReport* report) OSPREY_PURE;
  /*  6: the base flash type the component judges from the first `length`
   * bytes of a flash ID (fewer than five give the default type); 0 for a
   * null pointer. Sends nothing. */
  OSPREY_METHOD(int32_t, GetBaseFlashType)
  (OSPREY_THIS_ const OSPREY_BYTE* id, OSPREY_DWORD length, OSPREY_WORD* type) OSPREY_PURE;
  OSPREY_NO_DELETE(IOspreyStatus)
}
OSPREY_INTERFACE_END(IOspreyStatus)
#undef OSPREY_SELF

/* ---- Library entry points ----------------------------------------------- */

/* Names to look up with dlsym, for clients that load the library
 * themselves; their types are DllGetClassObjectFn, DllCanUnloadNowFn,
 * DllRegisterServerFn and DllUnregisterServerFn. */
#define OSPREY_GET_CLASS_OBJECT "DllGetClassObject"
#define OSPREY_CAN_UNLOAD_NOW "DllCanUnloadNow"
#define OSPREY_REGISTER_SERVER "DllRegisterServer"
#define OSPREY_UNREGISTER_SERVER "DllUnregisterServer"
#ifdef __cplusplus
extern "C" {
#endif
typedef OSPREY_HRESULT (*DllGetClassObjectFn)(OSPREY_REFCLSID clsid, OSPREY_REFIID riid,
                                              void** object);
typedef OSPREY_HRESULT (*DllCanUnloadNowFn)(void);
typedef OSPREY_HRESULT (*DllRegisterServerFn)(void);
typedef OSPREY_HRESULT (*DllUnregisterServerFn)(void);

/* The entry points libosprey exports, for clients linked with -losprey. */
OSPREY_HRESULT DllGetClassObject(OSPREY_REFCLSID clsid, OSPREY_REFIID riid, void** object);
OSPREY_HRESULT DllCanUnloadNow(void);
OSPREY_HRESULT DllRegisterServer(void);
OSPREY_HRESULT DllUnregisterServer(void);
#ifdef __cplusplus
}
#endif

#endif /* OSPREY_H */
