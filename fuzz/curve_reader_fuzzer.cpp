// The three curve readers over a ParamBlock of any bytes, held in an
// allocation of exactly its size: a reader that looks outside it is reported.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_input.h"
#include "params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const int32_t n = in.Int(1, 8);
  const float x = in.Float(0.0f, 1.0f);
  const size_t blockSize = in.RestSize();
  std::unique_ptr<uint8_t[]> block(blockSize > 0 ? new uint8_t[blockSize] : nullptr);
  if (blockSize > 0) std::memcpy(block.get(), in.Rest(), blockSize);
  const ParamBlockView view{block.get(), blockSize};
  int32_t intResult = 0;
  float floatResult = 0.0f;
  ReadParamInt(n, x, view, &intResult);
  ReadParamFloat(n, x, view, &floatResult);
  ReadParamIntAsFloat(n, x, view, &floatResult);
  return 0;
}
