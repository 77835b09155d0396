// Parameter curves: the three readers, sample times, and the sampler a
// module's render function uses to read its parameters.
#pragma once

#include <cstddef>

#include "effect.h"
#include "vfx.h"

// A locked ParamBlock: its bytes and how many there are. Readers never look
// outside [data, data + size).
struct ParamBlockView {
  const uint8_t* data;
  size_t size;
};

// Each returns 1 and writes *result, or returns 0 and leaves it alone.
// n counts parameters from 1; x is the normalised sample time.
int32_t ReadParamInt(int32_t n, float x, ParamBlockView block, int32_t* result);
int32_t ReadParamFloat(int32_t n, float x, ParamBlockView block, float* result);
int32_t ReadParamIntAsFloat(int32_t n, float x, ParamBlockView block, float* result);

// Sample times of a frame. frameCount of 0 or below samples at time 0.
float FrameTime(const RenderRequest& request);          // frameIndex / frameCount
float HalfFrameLaterTime(const RenderRequest& request);  // (frameIndex + 0.5) / frameCount
// First and second sample time: exchanged when RF_FIELD_ORDER is set.
struct SampleTimes {
  float first;
  float second;
};
SampleTimes FieldSampleTimes(const RenderRequest& request);

// Locks the request's ParamBlock (if any) for the life of the sampler or until
// Unlock(); every read with no block, or that fails, gives the fallback.
class ParamSampler {
 public:
  explicit ParamSampler(const RenderRequest& request);
  ~ParamSampler();
  ParamSampler(const ParamSampler&) = delete;
  ParamSampler& operator=(const ParamSampler&) = delete;

  void Unlock();
  bool HasBlock() const { return locked_ != nullptr; }
  // The locked block's address, for the host's GetParamValueFloat; null without a block.
  const void* Locked() const { return locked_; }

  int32_t Int(int32_t n, float x, int32_t fallback) const;
  float Float(int32_t n, float x, float fallback) const;
  float IntAsFloat(int32_t n, float x, float fallback) const;

 private:
  MemoryHandle handle_;
  const uint8_t* locked_ = nullptr;
  size_t size_ = 0;
};

// Every row of `table` at time x, in row order: ReadParamFloat for a PF_FLOAT
// row, ReadParamInt for the others. A failed read gives the row's fallback
// (`fallbacks[n - 1]`, or 0 for every row when null).
ParamValues SampleRows(const ParamSampler& params, const ParamDefTable& table, float x, const float* fallbacks);
