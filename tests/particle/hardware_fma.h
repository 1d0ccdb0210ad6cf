// The fused multiply-add instruction itself (FMA3 on x86_64), in a file of
// its own compiled for a CPU that has it, as the reference for the module's
// software form.
#pragma once

float hardware_fmaf(float a, float b, float c);
