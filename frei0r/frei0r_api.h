// The frei0r interface as C++ sees it: the system header declares C functions
// without a linkage block of its own.
#pragma once

extern "C" {
#include <frei0r.h>
}
