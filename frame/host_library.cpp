#include "host_library.h"

#include <cstring>

namespace {

constexpr char kLibraryName[] = "callback.dll";
constexpr size_t kPathBufferSize = 300;

}  // namespace

HostLibrary::HostLibrary(const char* hostDirectory) {
  if (hostDirectory == nullptr) return;
  // The path must fit the buffer with the library name and its NUL; a longer
  // directory is treated like a library that cannot be loaded.
  const size_t directoryLength = strnlen(hostDirectory, kPathBufferSize);
  if (directoryLength + sizeof(kLibraryName) > kPathBufferSize) return;
  char path[kPathBufferSize];
  std::memcpy(path, hostDirectory, directoryLength);
  std::memcpy(path + directoryLength, kLibraryName, sizeof(kLibraryName));

  library_ = platform::OpenLibrary(path);
  if (library_ == nullptr) return;
  getCallBackProcAddress_ = reinterpret_cast<void*(VFX_CDECL*)(const char*)>(
      platform::LibrarySymbol(library_, "GetCallBackProcAddress"));
}

HostLibrary::~HostLibrary() {
  if (library_ != nullptr) platform::CloseLibrary(library_);
}

void* HostLibrary::Lookup(const char* name) const {
  return getCallBackProcAddress_ != nullptr ? getCallBackProcAddress_(name) : nullptr;
}
