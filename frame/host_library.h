// The host's callback library, bound for the length of one command.
#pragma once

#include "platform/platform.h"

class HostLibrary {
 public:
  // Loads hostDirectory + "callback.dll" and resolves GetCallBackProcAddress.
  // A null or over-long directory, a missing library or a missing export
  // leave it unbound: every callback is then null.
  explicit HostLibrary(const char* hostDirectory);
  ~HostLibrary();  // releases the library on every path out of the command
  HostLibrary(const HostLibrary&) = delete;
  HostLibrary& operator=(const HostLibrary&) = delete;

  template <typename Fn>
  Fn Callback(const char* name) const {
    return reinterpret_cast<Fn>(Lookup(name));
  }

 private:
  void* Lookup(const char* name) const;
  platform::LibraryHandle library_ = nullptr;
  void* (VFX_CDECL* getCallBackProcAddress_)(const char*) = nullptr;
};
