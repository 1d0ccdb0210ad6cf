// fmaf for the build that runs on every x86_64 CPU: without FMA3, gcc turns
// __builtin_fmaf into a call to fmaf, which this module answers itself. The
// definition is named fmaf only for the linker, so that it can be hidden:
// the compiler's own declaration of fmaf would export it.
#include "soft_fma.h"

__attribute__((visibility("hidden"))) float module_fmaf(float a, float b, float c) __asm__("fmaf");

float module_fmaf(float a, float b, float c) { return soft_fmaf(a, b, c); }
