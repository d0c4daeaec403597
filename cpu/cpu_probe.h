// Internal to cpu/: the processor probe behind init_cpu, with a seam so that
// tests can feed the register values of other processors.
#ifndef ZOX_CPU_PROBE_H
#define ZOX_CPU_PROBE_H

#include <cstdint>

struct cpu_info {
    bool sse;
    bool sse2;
    bool has_3dnow;
    bool mmx;
    bool ext_cpuid;
    bool mmx_ext;
    bool has_3dnow_ext;
    char vendor[13];
};

struct cpuid_regs {
    uint32_t eax, ebx, ecx, edx;
};

// Runs the identification instruction for one leaf; false when it faults.
typedef bool (*cpuid_probe)(uint32_t leaf, cpuid_regs* out);
// Runs one SSE instruction; false when it faults.
typedef bool (*sse_probe)();

// Replaces the probes (null puts the processor's own back).
void set_cpu_probes(cpuid_probe cpuid, sse_probe sse);

cpu_info get_cpu_info();
bool os_supports_sse();

#endif
