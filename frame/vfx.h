// The records, constants and types shared by the host, the frame and every
// effect. Pure data: no platform header, so kernels can include it too.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define VFX_CDECL __cdecl
#else
#define VFX_CDECL
#endif

// ---------------------------------------------------------------------------
// Pixels: blue in bits 0-7, green 8-15, red 16-23, alpha 24-31. A frame is
// `height` rows of `width` Pixels, stride `width`.
using Pixel = uint32_t;

constexpr Pixel MakePixel(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue) {
  return (alpha << 24) | (red << 16) | (green << 8) | blue;
}
constexpr uint32_t AlphaOf(Pixel p) { return p >> 24; }
constexpr uint32_t RedOf(Pixel p) { return (p >> 16) & 0xffu; }
constexpr uint32_t GreenOf(Pixel p) { return (p >> 8) & 0xffu; }
constexpr uint32_t BlueOf(Pixel p) { return p & 0xffu; }

// Number of Pixels in a frame; 0 for a frame with no rows or columns.
constexpr size_t PixelCount(int32_t height, int32_t width) {
  return height > 0 && width > 0 ? static_cast<size_t>(height) * static_cast<size_t>(width) : 0;
}

// ---------------------------------------------------------------------------
// Host callbacks. A kernel skips one that is null.
using ProgressIndicateFn = void(VFX_CDECL*)(int32_t current, int32_t total);
using TestAbortFn = int32_t(VFX_CDECL*)();

// The host's parameter dialog (reached through GetCallBackProcAddress).
using SetParamsDialogFn = int32_t(VFX_CDECL*)(int32_t paramCount, const int32_t* minValues,
                                              const int32_t* maxValues, const int32_t* startValues,
                                              const int32_t* endValues, const char* const* paramNames,
                                              const uint32_t* paramFlags, const char* noticeString,
                                              const char* dialogTitle, void** paramBlock);
using GetCallBackProcAddressFn = void*(VFX_CDECL*)(const char* name);

inline void ReportProgress(ProgressIndicateFn progress, int32_t current, int32_t total) {
  if (progress != nullptr) progress(current, total);
}
inline bool AbortRequested(TestAbortFn testAbort) {
  return testAbort != nullptr && testAbort() != 0;
}

// ---------------------------------------------------------------------------
// Commands, the second argument of ENTRYPOINT.
enum : int32_t {
  CMD_ABOUT = 0,
  CMD_INIT = 1,
  CMD_DESCRIBE = 2,
  CMD_SETTINGS = 3,
  CMD_RENDER = 4,
};

// Bits of RenderRequest::flags.
constexpr uint32_t RF_FIELDS = 0x08;
constexpr uint32_t RF_DONE = 0x10;
constexpr uint32_t RF_FIELD_ORDER = 0x20;

// Parameter flags: they tell the host's dialog how to show and store a value.
constexpr uint32_t PF_RED = 0x000001;
constexpr uint32_t PF_GREEN = 0x000002;
constexpr uint32_t PF_BLUE = 0x000004;
constexpr uint32_t PF_POINT_X = 0x000040;
constexpr uint32_t PF_POINT_Y = 0x000080;
constexpr uint32_t PF_FLOAT = 0x000200;
constexpr uint32_t PF_EDGE_LEFT = 0x001000;
constexpr uint32_t PF_EDGE_TOP = 0x002000;
constexpr uint32_t PF_EDGE_RIGHT = 0x004000;
constexpr uint32_t PF_EDGE_BOTTOM = 0x008000;
constexpr uint32_t PF_KEYCOLOR_A = 0x020000;
constexpr uint32_t PF_SWITCH = 0x040000;
constexpr uint32_t PF_KEYCOLOR_B = 0x200000;

// A global memory handle: a ParamBlock lives behind one.
using MemoryHandle = void*;

// ---------------------------------------------------------------------------
// The two records that cross the module boundary. In the 32-bit build every
// field sits at the host's offset (checked below); natively the same fields
// keep their order and pointers are 8 bytes wide.

struct EffectInfo {
  int32_t effectClass;
  int32_t sourceCount;
  const char* name;
  const char* description;
  int32_t reservedOne;
  int32_t reservedZero;
  int32_t hasIcon;
  const uint8_t* iconBits;
  int32_t reserved[7];
  int32_t renderMode;
};

struct RenderRequest {
  uint8_t hostArea0[4];
  MemoryHandle paramBlock;
  uint8_t hostArea1[8];
  Pixel* sourceA;
  Pixel* sourceB;
  uint8_t hostArea2[392];
  Pixel* target;
  int32_t height;
  int32_t width;
  int32_t frameIndex;
  int32_t frameCount;
  uint8_t hostArea3[20];
  uint32_t flags;
  uint8_t hostArea4[8];
  const char* hostDirectory;
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(EffectInfo, effectClass) == 0x00);
static_assert(offsetof(EffectInfo, sourceCount) == 0x04);
static_assert(offsetof(EffectInfo, name) == 0x08);
static_assert(offsetof(EffectInfo, description) == 0x0c);
static_assert(offsetof(EffectInfo, reservedOne) == 0x10);
static_assert(offsetof(EffectInfo, reservedZero) == 0x14);
static_assert(offsetof(EffectInfo, hasIcon) == 0x18);
static_assert(offsetof(EffectInfo, iconBits) == 0x1c);
static_assert(offsetof(EffectInfo, reserved) == 0x20);
static_assert(offsetof(EffectInfo, renderMode) == 0x3c);
static_assert(sizeof(EffectInfo) == 0x40);

static_assert(offsetof(RenderRequest, paramBlock) == 0x004);
static_assert(offsetof(RenderRequest, sourceA) == 0x010);
static_assert(offsetof(RenderRequest, sourceB) == 0x014);
static_assert(offsetof(RenderRequest, target) == 0x1a0);
static_assert(offsetof(RenderRequest, height) == 0x1a4);
static_assert(offsetof(RenderRequest, width) == 0x1a8);
static_assert(offsetof(RenderRequest, frameIndex) == 0x1ac);
static_assert(offsetof(RenderRequest, frameCount) == 0x1b0);
static_assert(offsetof(RenderRequest, flags) == 0x1c8);
static_assert(offsetof(RenderRequest, hostDirectory) == 0x1d4);
static_assert(sizeof(RenderRequest) == 0x1d8);
#endif

using EntryPointFn = int32_t(VFX_CDECL*)(int32_t effectIndex, int32_t command, void* record);

// ---------------------------------------------------------------------------
// Parameter tables. An effect writes its parameters as rows; ParamTable turns
// them into the parallel constant arrays the host's dialog receives. Unused
// slots are zero with an empty name.

struct ParamDef {
  const char* name;
  int32_t minValue;
  int32_t maxValue;
  int32_t startValue;
  int32_t endValue;
  uint32_t flags;
  // Words for people, which no dialog receives: what a value counts ("% of
  // the frame width") and one plain sentence on what the parameter does.
  const char* unit = "";
  const char* about = "";
};

// The nine values handed to SetParamsDialog, in their order.
struct ParamDefTable {
  int32_t paramCount;
  const int32_t* minValues;
  const int32_t* maxValues;
  const int32_t* startValues;
  const int32_t* endValues;
  const char* const* paramNames;
  const uint32_t* paramFlags;
  const char* noticeString;
  const char* dialogTitle;
};

// Slots: entries in each numeric array; NameSlots: entries in the names array.
template <int Count, int Slots = 6, int NameSlots = 6>
struct ParamTable {
  static_assert(Count >= 1 && Count <= Slots && Count <= NameSlots);
  int32_t minValues[Slots] = {};
  int32_t maxValues[Slots] = {};
  int32_t startValues[Slots] = {};
  int32_t endValues[Slots] = {};
  const char* paramNames[NameSlots] = {};
  uint32_t paramFlags[Slots] = {};
  const char* noticeString;
  const char* dialogTitle;

  constexpr ParamTable(const ParamDef (&rows)[Count], const char* notice, const char* title)
      : noticeString(notice), dialogTitle(title) {
    for (auto& name : paramNames) name = "";
    for (int i = 0; i < Count; ++i) {
      minValues[i] = rows[i].minValue;
      maxValues[i] = rows[i].maxValue;
      startValues[i] = rows[i].startValue;
      endValues[i] = rows[i].endValue;
      paramNames[i] = rows[i].name;
      paramFlags[i] = rows[i].flags;
    }
  }

  constexpr ParamDefTable Def() const {
    return {Count,      minValues,  maxValues,    startValues, endValues,
            paramNames, paramFlags, noticeString, dialogTitle};
  }
};

// The maker's notice line, shown in every about box and settings dialog.
inline constexpr const char* kNoticeLine = "Open video effects, free to use and share.";
