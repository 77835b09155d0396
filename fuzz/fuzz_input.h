// Reading a fuzzer's bytes as the values of one call: every read is defined
// for any input, and an exhausted input reads as zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }
  uint32_t Word() {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word |= uint32_t{Byte()} << (8 * i);
    return word;
  }
  // lowest .. highest, both included.
  int32_t Between(int32_t lowest, int32_t highest) {
    const uint32_t span = static_cast<uint32_t>(int64_t{highest} - lowest) + 1;
    return static_cast<int32_t>(int64_t{lowest} + (span == 0 ? Word() : Word() % span));
  }
  // Mostly in [lowest, highest], often at a limit or far outside it.
  int32_t Int(int32_t lowest, int32_t highest) {
    switch (Byte() % 8) {
      case 0: return static_cast<int32_t>(Word());
      case 1: return std::numeric_limits<int32_t>::min() + Between(0, 2);
      case 2: return std::numeric_limits<int32_t>::max() - Between(0, 2);
      case 3: return lowest - Between(0, 300);
      case 4: return highest + Between(0, 300);
      default: return Between(lowest, highest);
    }
  }
  // Mostly in [lowest, highest]; also NaN, the infinities, huge and tiny values, any bits.
  float Float(float lowest, float highest) {
    switch (Byte() % 10) {
      case 0: {
        const uint32_t bits = Word();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
      }
      case 1: return std::numeric_limits<float>::quiet_NaN();
      case 2: return std::numeric_limits<float>::infinity();
      case 3: return -std::numeric_limits<float>::infinity();
      case 4: return (Byte() & 1 ? -1.0f : 1.0f) * std::numeric_limits<float>::max();
      case 5: return (Byte() & 1 ? -1.0f : 1.0f) * static_cast<float>(Word()) * 1e6f;
      default: return lowest + (highest - lowest) * static_cast<float>(Word() % 100001) / 100000.0f;
    }
  }
  // count Pixels: any, opaque ones, or a sparse pattern (alpha edges, edges
  // for the glow and emboss, flat maps), as the first byte says.
  void FillPixels(uint32_t* frame, size_t count) {
    const uint8_t pattern = Byte();
    for (size_t i = 0; i < count; ++i) {
      switch (pattern % 3) {
        case 0: frame[i] = Word(); break;
        case 1: frame[i] = 0xff000000u | Word(); break;
        default: frame[i] = i % (pattern / 3 + 2) == 0 ? pattern * 0x01010101u : 0u; break;
      }
    }
  }
  // The bytes not yet read.
  const uint8_t* Rest() const { return data_ + offset_; }
  size_t RestSize() const { return size_ - offset_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};
