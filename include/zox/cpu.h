// zox_lib processor detection.
#ifndef ZOX_CPU_H
#define ZOX_CPU_H

#include <zox/export.h>

// True when the processor reports SSE (CPUID leaf 1, EDX bit 25) and the
// operating system lets SSE instructions run (one is executed under a fault
// handler). Processors of a vendor other than Intel or AMD, and those without
// extended CPUID leaves, are noted in the library log. Always false on processors
// that are not x86.
ZOX_API bool init_cpu();

#endif
