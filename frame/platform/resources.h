// Natively, a module's bitmap resources are an embedded table generated at
// build time from the same pictures the win32 resource script compiles.
#pragma once

#include <cstddef>
#include <cstdint>

struct EmbeddedResource {
  const char* name;
  const uint8_t* bytes;  // the 40-byte bitmap header, then the rows
  size_t size;
};

extern const EmbeddedResource kEmbeddedResources[];
extern const int32_t kEmbeddedResourceCount;
