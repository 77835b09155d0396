/*
 * Serves the frame's platform calls through the Windows API. DllMain stores the module's own
 * handle at load, and FindBitmapResource later searches that module for pictures.
 */
#include <windows.h>

#include "platform.h"

namespace {
// While this is null, FindResourceA would search the executable that started the process, not this
// module.
HMODULE moduleHandle = nullptr;
}

// Module start-up: keep the handle for resource lookups; no thread notifications.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    moduleHandle = instance;
    DisableThreadLibraryCalls(instance);
  }
  // The result counts only on process attach, where FALSE would make the load fail.
  return TRUE;
}

namespace platform {

LibraryHandle OpenLibrary(const char* path) { return LoadLibraryA(path); }

void* LibrarySymbol(LibraryHandle library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(LibraryHandle library) { FreeLibrary(static_cast<HMODULE>(library)); }

const uint8_t* LockMemory(MemoryHandle handle, size_t* size) {
  // GlobalSize may report more bytes than were asked for at allocation.
  void* data = GlobalLock(static_cast<HGLOBAL>(handle));
  if (data == nullptr) return nullptr;
  *size = GlobalSize(static_cast<HGLOBAL>(handle));
  return static_cast<const uint8_t*>(data);
}

void UnlockMemory(MemoryHandle handle) { GlobalUnlock(static_cast<HGLOBAL>(handle)); }

const uint8_t* FindBitmapResource(const char* name) {
  HRSRC info = FindResourceA(moduleHandle, name, MAKEINTRESOURCEA(2) /* RT_BITMAP */);
  if (info == nullptr) return nullptr;
  HGLOBAL loaded = LoadResource(moduleHandle, info);
  if (loaded == nullptr) return nullptr;
  // Resource memory lasts as long as the module stays loaded and needs no release.
  return static_cast<const uint8_t*>(LockResource(loaded));
}

void ShowAboutBox(const char* text, const char* caption) { MessageBoxA(nullptr, text, caption, MB_OK); }

}  // namespace platform
