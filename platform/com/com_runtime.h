#pragma once
// Apartment initialisation and creation of in-process objects by class
// identifier.
//
// CoCreateInstance reads HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 from
// the current registry (platform::registry::current()); its default value is
// the library's absolute path. Relative paths are refused, because a library
// found through the search path or the working folder could be anyone's. The
// library is opened with dlopen and stays loaded until CoFreeUnusedLibraries
// finds that its DllCanUnloadNow answers S_OK, or the process ends.

#include "platform/com/com_abi.h"

// Per-thread initialisation count. The first call on a thread gives S_OK,
// later ones S_FALSE; a call asking for the other apartment model than the
// thread's first gives RPC_E_CHANGED_MODE and counts nothing.
HRESULT CoInitializeEx(void* reserved, DWORD coinit);
// Balances one successful CoInitializeEx; extra calls are ignored.
void CoUninitialize();

// Creates an object of an in-process server. Results: S_OK; E_POINTER (null
// out pointer); CO_E_NOTINITIALIZED (no CoInitializeEx on this thread);
// REGDB_E_CLASSNOTREG (no class key, no InprocServer32 path, or no in-process
// context asked); E_ACCESSDENIED (relative library path);
// CO_E_DLLNOTFOUND (the library cannot be loaded); CO_E_ERRORINDLL (it has no
// DllGetClassObject); otherwise what the library's class object returns.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         void** object);

// Closes the libraries loaded by CoCreateInstance whose DllCanUnloadNow says
// S_OK.
void CoFreeUnusedLibraries();
