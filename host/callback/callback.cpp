// The reference host callback library. Its dialog is non-interactive: a
// ParamBlock is built from the table's start and end values, or from the
// keyframes the host program set beforehand.
#include "callback.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "params.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include "platform/memory_block.h"
#endif

namespace {

// The value stays a double until StoredValue packs it, so an int32 above 2^24, which a float could
// round, arrives unchanged.
struct Keyframe {
  int32_t time;
  double value;
};

// What the library remembers between calls, one copy for the whole process. SetParamsDialog reads
// the keyframes without erasing them, so they serve later dialogs too until they are replaced or
// cleared.
struct State {
  std::map<std::string, std::vector<Keyframe>> keyframes;
  std::map<int32_t, std::vector<Keyframe>> keyframesAt;  // by table row
  int32_t dialogResult = 0;
  ProgressIndicateFn progress = nullptr;
  TestAbortFn testAbort = nullptr;
  // Holds the caller's pointers, not copies of the arrays, so what they point to can be read only
  // as long as the caller keeps it.
  HostDialogCall lastDialog{};
  std::vector<int32_t> fillFields;
};

State& state() {
  static State s;
  return s;
}

std::string WithoutTrailingBlanks(const char* name) {
  std::string s = name != nullptr ? name : "";
  // With no character but blanks, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
  // whole string is erased. "Thickness " becomes "Thickness".
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The curve of one parameter: sorted, unique times, held flat before the
// first and after the last keyframe, so that it starts at 0 and ends at 1000.
std::vector<Keyframe> CurveOf(int32_t index, const std::string& name, double start, double end) {
  // The row's entry is taken whenever it exists, even with no points in it. Such an empty entry
  // hides keyframes given by name and leads to the plain line from start to end.
  const auto at = state().keyframesAt.find(index);
  const auto named = state().keyframes.find(name);
  const std::vector<Keyframe>* given = at != state().keyframesAt.end()  ? &at->second
                                       : named != state().keyframes.end() ? &named->second
                                                                           : nullptr;
  if (given == nullptr || given->empty()) return {{0, start}, {1000, end}};
  std::vector<Keyframe> points = *given;
  // Stable, because the merge below takes the last of several points at one time, and that must be
  // the one given last.
  std::stable_sort(points.begin(), points.end(), [](auto& a, auto& b) { return a.time < b.time; });
  std::vector<Keyframe> curve;
  for (const Keyframe& k : points) {
    if (!curve.empty() && curve.back().time == k.time) {
      curve.back() = k;  // the later of two keyframes at one time wins
    } else {
      curve.push_back(k);
    }
  }
  // A single keyframe (500, 7) ends up as (0, 7), (500, 7), (1000, 7).
  if (curve.front().time > 0) curve.insert(curve.begin(), {0, curve.front().value});
  if (curve.back().time < 1000) curve.push_back({1000, curve.back().value});
  if (curve.size() < 2) curve.push_back({curve.back().time + 1, curve.back().value});
  return curve;
}

// Packs a value into the one 32-bit word a keyframe has for it. A float keeps its bit pattern, so
// 1.0 is stored as 0x3f800000; the reader needs the parameter's PF_FLOAT flag to tell the two
// forms apart.
uint32_t StoredValue(double value, bool isFloat) {
  uint32_t bits;
  if (isFloat) {
    const float f = static_cast<float>(value);
    std::memcpy(&bits, &f, 4);
  } else {
    // Clamped first, since casting a double outside the int32 range is undefined. The cast then
    // drops the fraction towards zero: -2.7 becomes -2.
    const double clamped = std::clamp(value, -2147483648.0, 2147483647.0);
    bits = static_cast<uint32_t>(static_cast<int32_t>(clamped));
  }
  return bits;
}

void Append(std::vector<uint8_t>& bytes, uint32_t word) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&word);
  bytes.insert(bytes.end(), p, p + 4);
}

// Copies the finished bytes into memory that is passed around by handle. The caller owns the
// result and releases it with HostFreeParamBlock; null means the allocation failed.
MemoryHandle AllocateBlock(const std::vector<uint8_t>& bytes) {
#if defined(_WIN32)
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (handle == nullptr) return nullptr;
  void* data = GlobalLock(handle);
  std::memcpy(data, bytes.data(), bytes.size());
  GlobalUnlock(handle);
  return handle;
#else
  void* handle = native_memory::Allocate(bytes.size());
  if (handle == nullptr) return nullptr;
  std::memcpy(native_memory::DataOf(static_cast<native_memory::BlockHeader*>(handle)), bytes.data(),
              bytes.size());
  return handle;
#endif
}

// The bytes of the block whose locked data starts at `data`.
ParamBlockView ViewOfLocked(const void* data) {
  // The size comes from the allocation itself, not from counts stored in the block, so the reader
  // gets a bound that does not depend on the content. Null or an unknown address gives an empty
  // view.
  if (data == nullptr) return {nullptr, 0};
#if defined(_WIN32)
  HGLOBAL handle = GlobalHandle(data);
  if (handle == nullptr) return {nullptr, 0};
  return {static_cast<const uint8_t*>(data), GlobalSize(handle)};
#else
  native_memory::BlockHeader* header = native_memory::FromData(data);
  if (header == nullptr) return {nullptr, 0};
  return {static_cast<const uint8_t*>(data), header->size};
#endif
}

// Builds each field's other rows from the neighbouring rows of the field: the
// mean of the row above and the row below, rounded half up; an edge row with
// only one neighbour in the field copies it.
void InterpolateRow(Pixel* row, const Pixel* above, const Pixel* below, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    // At least one neighbour must exist; FillField skips the row otherwise.
    if (above == nullptr || below == nullptr) {
      row[x] = above != nullptr ? above[x] : below[x];
      continue;
    }
    const Pixel a = above[x], b = below[x];
    Pixel mean = 0;
    // Each byte is averaged on its own, so no carry spills into the next channel. 1 and 2 give (1
    // + 2 + 1) / 2 = 2, and 255 with 255 gives 511 / 2 = 255, still one byte.
    for (int shift = 0; shift < 32; shift += 8) {
      const uint32_t ca = (a >> shift) & 0xffu, cb = (b >> shift) & 0xffu;
      mean |= ((ca + cb + 1) / 2) << shift;
    }
    row[x] = mean;
  }
}

}  // namespace

extern "C" {

// The block is a run of 32-bit words: 0, the parameter count, then for each parameter its number
// of points and their (time, value) pairs. One int parameter from 5 to 9 without keyframes gives
// 0, 1, 2, 0, 5, 1000, 9. The minimum and maximum are recorded but do not limit the values. A
// nonzero answer leaves *paramBlock untouched.
int32_t VFX_CDECL SetParamsDialog(int32_t paramCount, const int32_t* minValues, const int32_t* maxValues,
                                  const int32_t* startValues, const int32_t* endValues,
                                  const char* const* paramNames, const uint32_t* paramFlags,
                                  const char* noticeString, const char* dialogTitle, MemoryHandle* paramBlock) {
  // Recorded before any check, so refused calls are counted and can be inspected too.
  State& s = state();
  s.lastDialog = {s.lastDialog.calls + 1, paramCount, minValues,    maxValues,   startValues, endValues,
                  paramNames,             paramFlags, noticeString, dialogTitle, paramBlock};
  if (s.dialogResult != 0) return s.dialogResult;
  if (paramCount < 0 || paramBlock == nullptr) return 1;

  std::vector<uint8_t> bytes;
  Append(bytes, 0);
  Append(bytes, static_cast<uint32_t>(paramCount));
  for (int32_t i = 0; i < paramCount; ++i) {
    const bool isFloat = (paramFlags[i] & PF_FLOAT) != 0;
    const auto curve = CurveOf(i, WithoutTrailingBlanks(paramNames[i]), startValues[i], endValues[i]);
    Append(bytes, static_cast<uint32_t>(curve.size()));
    for (const Keyframe& k : curve) {
      Append(bytes, static_cast<uint32_t>(k.time));
      Append(bytes, StoredValue(k.value, isFloat));
    }
  }
  MemoryHandle block = AllocateBlock(bytes);
  if (block == nullptr) return 1;
  *paramBlock = block;
  return 0;
}

void VFX_CDECL ProgressIndicate(int32_t current, int32_t total) {
  if (state().progress != nullptr) state().progress(current, total);
}

int32_t VFX_CDECL TestAbort() { return state().testAbort != nullptr ? state().testAbort() : 0; }

int32_t VFX_CDECL GetParamValueFloat(int32_t n, float x, const void* block, float* result) {
  if (result == nullptr) return 0;
  return ReadParamFloat(n, x, ViewOfLocked(block), result);
}

void VFX_CDECL FillField(Pixel* buffer, int32_t width, int32_t height, int32_t field) {
  // Logged before the arguments are checked, so the history also shows calls that change nothing.
  state().fillFields.push_back(field);
  if (buffer == nullptr || width <= 0 || height <= 0 || (field != 1 && field != 2)) return;
  const size_t stride = static_cast<size_t>(width);
  // The rebuilt rows read only rows of the kept field, so working in place is sound. With field 1
  // and four rows, row 1 becomes the mean of rows 0 and 2, and row 3 copies row 2.
  const int32_t firstRebuilt = field == 1 ? 1 : 0;  // rows of the other field
  for (int32_t y = firstRebuilt; y < height; y += 2) {
    const Pixel* above = y > 0 ? buffer + (y - 1) * stride : nullptr;
    const Pixel* below = y + 1 < height ? buffer + (y + 1) * stride : nullptr;
    if (above == nullptr && below == nullptr) continue;  // a one-row frame has no field-2 row
    InterpolateRow(buffer + y * stride, above, below, width);
  }
}

void* VFX_CDECL GetCallBackProcAddress(const char* name) {
  struct Entry {
    const char* name;
    void* function;
  };
  static const Entry kCallbacks[] = {
      {"SetParamsDialog", reinterpret_cast<void*>(&SetParamsDialog)},
      {"ProgressIndicate", reinterpret_cast<void*>(&ProgressIndicate)},
      {"TestAbort", reinterpret_cast<void*>(&TestAbort)},
      {"GetParamValueFloat", reinterpret_cast<void*>(&GetParamValueFloat)},
      {"FillField", reinterpret_cast<void*>(&FillField)},
  };
  if (name == nullptr) return nullptr;
  // Names must match exactly, case included. The Host* functions are not in the table, so asking
  // for one gives null.
  for (const Entry& e : kCallbacks) {
    if (std::strcmp(e.name, name) == 0) return e.function;
  }
  return nullptr;
}

void VFX_CDECL HostSetKeyframes(const char* name, int32_t count, const int32_t* times, const double* values) {
  // Trimmed here just as in the dialog, or the lookup would miss. A new call replaces the earlier
  // points, and a count of 0 brings back the line from start to end.
  std::vector<Keyframe>& curve = state().keyframes[WithoutTrailingBlanks(name)];
  curve.clear();
  for (int32_t i = 0; i < count; ++i) curve.push_back({times[i], values[i]});
}

void VFX_CDECL HostSetKeyframesAt(int32_t index, int32_t count, const int32_t* times, const double* values) {
  std::vector<Keyframe>& curve = state().keyframesAt[index];
  curve.clear();
  for (int32_t i = 0; i < count; ++i) curve.push_back({times[i], values[i]});
}

void VFX_CDECL HostClearKeyframes() {
  state().keyframes.clear();
  state().keyframesAt.clear();
}

void VFX_CDECL HostSetDialogResult(int32_t result) { state().dialogResult = result; }

void VFX_CDECL HostSetProgressHandler(ProgressIndicateFn handler) { state().progress = handler; }

void VFX_CDECL HostSetAbortHandler(TestAbortFn handler) { state().testAbort = handler; }

void VFX_CDECL HostFreeParamBlock(MemoryHandle block) {
#if defined(_WIN32)
  if (block != nullptr) GlobalFree(static_cast<HGLOBAL>(block));
#else
  native_memory::Free(block);
#endif
}

// Points at the live record: the next dialog overwrites it and HostResetCallLog zeroes it.
const HostDialogCall* VFX_CDECL HostLastDialog() { return &state().lastDialog; }

int32_t VFX_CDECL HostFillFieldHistory(int32_t* fields, int32_t capacity) {
  const auto& history = state().fillFields;
  for (int32_t i = 0; i < capacity && i < static_cast<int32_t>(history.size()); ++i) fields[i] = history[i];
  // The full number of calls, even above `capacity`, so a capacity of 0 can ask for the size
  // first.
  return static_cast<int32_t>(history.size());
}

void VFX_CDECL HostResetCallLog() {
  // The call counter lives in this record, so it starts again from 0. Keyframes, handlers and the
  // forced dialog result stay.
  state().lastDialog = {};
  state().fillFields.clear();
}

}  // extern "C"
