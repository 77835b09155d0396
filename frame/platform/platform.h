// The operating-system services the frame uses. win32.cpp and posix.cpp are
// the only files that touch the platform.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vfx.h"

namespace platform {

using LibraryHandle = void*;
LibraryHandle OpenLibrary(const char* path);  // null on failure
void* LibrarySymbol(LibraryHandle library, const char* name);
void CloseLibrary(LibraryHandle library);

// Locks a global memory handle; null on failure, else its bytes and size.
const uint8_t* LockMemory(MemoryHandle handle, size_t* size);
void UnlockMemory(MemoryHandle handle);

// The module's bitmap resource `name` (language 1033): the address of its
// 40-byte header, or null when the module carries none.
const uint8_t* FindBitmapResource(const char* name);

// Shows `text` with `caption` and an OK button; returns once it is closed.
void ShowAboutBox(const char* text, const char* caption);

}  // namespace platform
