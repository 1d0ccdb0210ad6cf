/*
 * Gives a x b + c with one rounding, through the compiler's builtin.
 */
#include "hardware_fma.h"

float hardware_fmaf(float a, float b, float c) { return __builtin_fmaf(a, b, c); }
