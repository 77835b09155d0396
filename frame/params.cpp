/*
 * Reads parameter values at a sample time from the request's locked memory block. The constructor
 * takes the lock, the three readers pass the locked bytes on to the curve readers, and SampleRows
 * walks a whole table through them.
 */
#include "params.h"

#include "platform/platform.h"

ParamSampler::ParamSampler(const RenderRequest& request) : handle_(request.paramBlock) {
  if (handle_ != nullptr) locked_ = platform::LockMemory(handle_, &size_);
}

ParamSampler::~ParamSampler() { Unlock(); }

void ParamSampler::Unlock() {
  // Makes a second call do nothing, so the destructor can follow an explicit Unlock() without
  // unlocking twice.
  if (locked_ == nullptr) return;
  platform::UnlockMemory(handle_);
  locked_ = nullptr;
  size_ = 0;
}

int32_t ParamSampler::Int(int32_t n, float x, int32_t fallback) const {
  // Preloaded because a failed read leaves the result alone.
  int32_t value = fallback;
  if (locked_ != nullptr) ReadParamInt(n, x, {locked_, size_}, &value);
  return value;
}

float ParamSampler::Float(int32_t n, float x, float fallback) const {
  float value = fallback;
  if (locked_ != nullptr) ReadParamFloat(n, x, {locked_, size_}, &value);
  return value;
}

float ParamSampler::IntAsFloat(int32_t n, float x, float fallback) const {
  float value = fallback;
  if (locked_ != nullptr) ReadParamIntAsFloat(n, x, {locked_, size_}, &value);
  return value;
}

ParamValues SampleRows(const ParamSampler& params, const ParamDefTable& table, float x, const float* fallbacks) {
  ParamValues values;
  for (int32_t n = 1; n <= table.paramCount; ++n) {
    const float fallback = fallbacks != nullptr ? fallbacks[n - 1] : 0.0f;
    if ((table.paramFlags[n - 1] & PF_FLOAT) != 0) {
      values.SetFloat(n, params.Float(n, x, fallback));
    } else {
      // Fallbacks are stored as floats, so an integer row drops the fraction: 2.7 becomes 2.
      values.SetInt(n, params.Int(n, x, static_cast<int32_t>(fallback)));
    }
  }
  return values;
}
