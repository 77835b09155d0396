/*
 * Serves the frame's platform calls with the dynamic loader, the counted memory block headers and
 * the embedded bitmap table.
 */
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "memory_block.h"
#include "platform.h"
#include "resources.h"

namespace platform {

// RTLD_NOW makes an unresolved symbol fail here, not at a later call.
LibraryHandle OpenLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

void* LibrarySymbol(LibraryHandle library, const char* name) { return dlsym(library, name); }

void CloseLibrary(LibraryHandle library) { dlclose(library); }

const uint8_t* LockMemory(MemoryHandle handle, size_t* size) {
  native_memory::BlockHeader* header = native_memory::FromHandle(handle);
  // On failure *size is left unwritten, so the returned pointer must be tested first.
  if (header == nullptr) return nullptr;
  ++header->locks;
  *size = header->size;
  return native_memory::DataOf(header);
}

void UnlockMemory(MemoryHandle handle) {
  if (native_memory::BlockHeader* header = native_memory::FromHandle(handle)) {
    // An unmatched unlock must not push the count below zero.
    if (header->locks > 0) --header->locks;
  }
}

const uint8_t* FindBitmapResource(const char* name) {
  // A module without icons has a placeholder entry but a count of 0, so the lookup gives null.
  for (int32_t i = 0; i < kEmbeddedResourceCount; ++i) {
    if (std::strcmp(kEmbeddedResources[i].name, name) == 0) return kEmbeddedResources[i].bytes;
  }
  return nullptr;
}

// The terminal stands in for the message box.
void ShowAboutBox(const char* text, const char* caption) {
  std::fprintf(stderr, "[%s]\n%s\n", caption, text);
}

}  // namespace platform
