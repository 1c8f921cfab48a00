#pragma once
// State shared by every object of the loaded library: the object and lock
// counts behind DllCanUnloadNow, and the mutex that serialises the USB port
// enumeration and polling methods.

#include <cstdint>
#include <mutex>
#include <string>

namespace osprey::frame {

// Counted by the constructors and destructors of the component objects.
void count_object_created();
void count_object_destroyed();
// IClassFactory::LockServer.
void count_server_lock(bool lock);
// True when no component object lives and no lock is held.
bool module_can_unload();

// Recursive: a thread that holds it may take it again. Timed: one poll
// waits for it with a bound.
std::recursive_timed_mutex& enumeration_mutex();

// Real absolute path of the file this code was loaded from; empty when it
// cannot be found.
std::string module_path();

// Installs the simulated machine QRT_SIMULATE asks for, once, before the
// first object is made; false when it was asked for and cannot be had (the
// simulation library is missing). Only the shared library defines it: a
// program that links the component's objects itself installs its own backends.
[[gnu::weak]] bool install_library_simulation();

}  // namespace osprey::frame
