// Native stand-in for global memory handles: a handle is the address of a
// header that knows the block's size, followed by the block's bytes. The
// reference host library allocates with it, the frame locks with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace native_memory {

struct alignas(16) BlockHeader {
  uint64_t magic;
  size_t size;
  int64_t locks;
};
constexpr uint64_t kMagic = 0x6b636f6c4278666dULL;

inline uint8_t* DataOf(BlockHeader* header) { return reinterpret_cast<uint8_t*>(header + 1); }

// Null when `handle` is not a live block.
inline BlockHeader* FromHandle(void* handle) {
  auto* header = static_cast<BlockHeader*>(handle);
  return header != nullptr && header->magic == kMagic ? header : nullptr;
}

inline BlockHeader* FromData(const void* data) {
  if (data == nullptr) return nullptr;
  auto* header = reinterpret_cast<BlockHeader*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(data))) - 1;
  return header->magic == kMagic ? header : nullptr;
}

inline void* Allocate(size_t size) {
  void* memory = std::calloc(1, sizeof(BlockHeader) + size);
  if (memory == nullptr) return nullptr;
  auto* header = static_cast<BlockHeader*>(memory);
  header->magic = kMagic;
  header->size = size;
  header->locks = 0;
  return header;
}

inline void Free(void* handle) {
  if (BlockHeader* header = FromHandle(handle)) {
    header->magic = 0;
    std::free(header);
  }
}

}  // namespace native_memory
