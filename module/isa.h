// The block routine is built twice for x86_64: for every x86_64 CPU, and for
// CPUs with AVX2 and FMA3, picked per call (block_dispatch.cpp). Whatever both builds
// compile lives in this inline namespace, named by the build, so that the two
// never share a definition: the linker would keep either one for both.
#pragma once

#ifndef SPINDRIFT_ISA
#define SPINDRIFT_ISA isa_base
#endif

#define SPINDRIFT_ISA_BEGIN inline namespace SPINDRIFT_ISA {
#define SPINDRIFT_ISA_END }
