// Host side of module loading: opens a module or library file with the
// platform's loader (dlopen / LoadLibraryA) and finds its exports.
#pragma once

#include <memory>
#include <string>

namespace vfxhost {

class SharedLibrary {
 public:
  // Null on failure, with the loader's reason in *error.
  static std::unique_ptr<SharedLibrary> Open(const std::string& path, std::string* error = nullptr);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  void* Symbol(const char* name) const;  // null when absent

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

// The folder holding the running program, with a trailing separator.
std::string ProgramDirectory();

}  // namespace vfxhost
