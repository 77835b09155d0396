// Prints what -j defaults to in this process, for the test that runs it
// under taskset.
#include <cstdio>

#include "frame/platform/usable_cpus.h"

int main() { std::printf("%d\n", vfxplatform::UsableCpus()); }
