// A host library that cannot hand out callbacks: it exports everything but
// GetCallBackProcAddress.
#include <cstdint>

#if defined(_WIN32)
#define EXPORT __declspec(dllexport)
#else
#define EXPORT __attribute__((visibility("default")))
#endif

extern "C" EXPORT int32_t TestAbort() { return 1; }
