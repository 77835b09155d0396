// The reference host callback library, "callback.dll". The first six
// functions are the ones every host library offers to the plug-ins; the Host*
// functions are ours, for the host program that drives the library.
#pragma once

#include "vfx.h"

#if defined(_WIN32)
#if defined(VFX_BUILDING_CALLBACK)
#define VFX_CALLBACK_API __declspec(dllexport)
#else
#define VFX_CALLBACK_API __declspec(dllimport)
#endif
#else
#define VFX_CALLBACK_API __attribute__((visibility("default")))
#endif

extern "C" {

VFX_CALLBACK_API void* VFX_CDECL GetCallBackProcAddress(const char* name);
VFX_CALLBACK_API int32_t VFX_CDECL SetParamsDialog(int32_t paramCount, const int32_t* minValues,
                                                   const int32_t* maxValues, const int32_t* startValues,
                                                   const int32_t* endValues, const char* const* paramNames,
                                                   const uint32_t* paramFlags, const char* noticeString,
                                                   const char* dialogTitle, MemoryHandle* paramBlock);
VFX_CALLBACK_API void VFX_CDECL ProgressIndicate(int32_t current, int32_t total);
VFX_CALLBACK_API int32_t VFX_CDECL TestAbort();
// Reads like ReadParamFloat; `block` is a block this library made, locked.
VFX_CALLBACK_API int32_t VFX_CDECL GetParamValueFloat(int32_t n, float x, const void* block, float* result);
// Rebuilds the other field's rows of `buffer` from field `field` (1: rows 0, 2, ...; 2: rows 1, 3, ...).
VFX_CALLBACK_API void VFX_CDECL FillField(Pixel* buffer, int32_t width, int32_t height, int32_t field);

// ---- The host program's side -------------------------------------------------

// Keyframes for the parameter called `name` (trailing blanks ignored on both
// sides) in the next SetParamsDialog: `count` points of (time 0..1000, value),
// stored as int32 (truncated) or float by the parameter's PF_FLOAT flag.
// Without keyframes a parameter runs from its start to its end value.
VFX_CALLBACK_API void VFX_CDECL HostSetKeyframes(const char* name, int32_t count, const int32_t* times,
                                                 const double* values);
// The same for the parameter in row `index` (from 0) of the next dialog's
// table, whatever its name: a table may hold two rows of one name. Wins over
// keyframes given by name.
VFX_CALLBACK_API void VFX_CDECL HostSetKeyframesAt(int32_t index, int32_t count, const int32_t* times,
                                                   const double* values);
VFX_CALLBACK_API void VFX_CDECL HostClearKeyframes();
// What SetParamsDialog answers (0, success, unless set otherwise).
VFX_CALLBACK_API void VFX_CDECL HostSetDialogResult(int32_t result);
// Receivers of the plug-ins' progress reports and abort questions; null: ignored / never abort.
VFX_CALLBACK_API void VFX_CDECL HostSetProgressHandler(ProgressIndicateFn handler);
VFX_CALLBACK_API void VFX_CDECL HostSetAbortHandler(TestAbortFn handler);
// Frees a ParamBlock made by SetParamsDialog.
VFX_CALLBACK_API void VFX_CDECL HostFreeParamBlock(MemoryHandle block);

// The arguments of the latest SetParamsDialog call, as received.
struct HostDialogCall {
  int32_t calls;  // SetParamsDialog calls so far
  int32_t paramCount;
  const int32_t* minValues;
  const int32_t* maxValues;
  const int32_t* startValues;
  const int32_t* endValues;
  const char* const* paramNames;
  const uint32_t* paramFlags;
  const char* noticeString;
  const char* dialogTitle;
  MemoryHandle* paramBlock;
};
VFX_CALLBACK_API const HostDialogCall* VFX_CDECL HostLastDialog();
// The field numbers of the FillField calls since the last reset: writes up to
// `capacity` of them into `fields` and returns how many calls there were.
VFX_CALLBACK_API int32_t VFX_CDECL HostFillFieldHistory(int32_t* fields, int32_t capacity);
// Forgets the recorded dialog and FillField calls.
VFX_CALLBACK_API void VFX_CDECL HostResetCallLog();

}  // extern "C"
