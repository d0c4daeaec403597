/*
 * Reads the processor's vendor and feature bits through CPUID and finds out by trial whether an
 * SSE instruction runs. Both go through run_cpuid and run_sse, process-wide pointers that
 * set_cpu_probes swaps. init_cpu needs both answers: the SSE bit from get_cpu_info and the trial
 * from os_supports_sse.
 */
#include "cpu/cpu_probe.h"

#include <zox/cpu.h>
#include <zox/foundation.h>

#include <csetjmp>
#include <csignal>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define ZOX_X86 1
#endif

namespace {

#ifdef ZOX_X86
// On x86-64 the instruction always exists, so it cannot fault.
bool hardware_cpuid(uint32_t leaf, cpuid_regs* out) {
    __cpuid(leaf, out->eax, out->ebx, out->ecx, out->edx);
    return true;
}

sigjmp_buf sse_fault_jump;

void on_sse_fault(int) { siglongjmp(sse_fault_jump, 1); }

// Runs xorps under temporary SIGILL and SIGSEGV handlers. A fault jumps back to sigsetjmp, which
// then returns 1, so ok stays false; both paths put the former handlers back.
bool hardware_sse() {
    struct sigaction handler, old_ill, old_segv;
    std::memset(&handler, 0, sizeof handler);
    handler.sa_handler = on_sse_fault;
    sigemptyset(&handler.sa_mask);
    sigaction(SIGILL, &handler, &old_ill);
    sigaction(SIGSEGV, &handler, &old_segv);
    bool ok = false;
    // The 1 saves the signal mask for siglongjmp to restore; without it the caught signal would
    // stay blocked after the jump out of its handler.
    if (sigsetjmp(sse_fault_jump, 1) == 0) {
        __asm__ volatile("xorps %%xmm0, %%xmm0" ::: "xmm0");
        ok = true;
    }
    sigaction(SIGILL, &old_ill, nullptr);
    sigaction(SIGSEGV, &old_segv, nullptr);
    return ok;
}
#else
bool hardware_cpuid(uint32_t, cpuid_regs*) { return false; }
bool hardware_sse() { return false; }
#endif

cpuid_probe run_cpuid = hardware_cpuid;
sse_probe run_sse = hardware_sse;

bool bit(uint32_t reg, int n) { return (reg >> n) & 1u; }

}  // namespace

void set_cpu_probes(cpuid_probe cpuid, sse_probe sse) {
    run_cpuid = cpuid ? cpuid : hardware_cpuid;
    run_sse = sse ? sse : hardware_sse;
}

cpu_info get_cpu_info() {
    cpu_info info;
    std::memset(&info, 0, sizeof info);
    cpuid_regs r;
    if (!run_cpuid(0, &r)) return info;
    // The vendor text lies in EBX, EDX, ECX order: "Genu", "ineI", "ntel" for Intel.
    std::memcpy(info.vendor + 0, &r.ebx, 4);
    std::memcpy(info.vendor + 4, &r.edx, 4);
    std::memcpy(info.vendor + 8, &r.ecx, 4);
    if (!run_cpuid(1, &r)) {
        info.vendor[12] = '\0';
        return info;
    }
    info.sse = bit(r.edx, 25);
    info.sse2 = bit(r.edx, 26);
    info.mmx = bit(r.edx, 23);

    // EAX returns the highest extended leaf, so 0x80000004 lets leaf 0x80000001 be read and
    // 0x80000000 does not.
    if (run_cpuid(0x80000000u, &r) && r.eax > 0x80000000u) {
        info.ext_cpuid = true;
        if (run_cpuid(0x80000001u, &r)) info.has_3dnow = bit(r.edx, 31);
    }

    const bool intel = std::memcmp(info.vendor, "GenuineIntel", 12) == 0;
    const bool amd = std::memcmp(info.vendor, "AuthenticAMD", 12) == 0;
    if (intel && info.ext_cpuid) {
        // nothing more is recorded for Intel
    } else if (amd && info.ext_cpuid) {
        if (run_cpuid(0x80000001u, &r)) {
            info.has_3dnow_ext = bit(r.edx, 30);
            info.mmx_ext = bit(r.edx, 22);
        }
    } else if (info.ext_cpuid) {
        zox_logger::logger.log_note("get_cpu_info(): unknown cpu vendor, extensions supported");
    } else {
        zox_logger::logger.log_note("get_cpu_info(): unknown cpu vendor, NO extensions supported");
    }
    info.vendor[12] = '\0';
    return info;
}

bool os_supports_sse() { return run_sse(); }

bool init_cpu() {
    const cpu_info info = get_cpu_info();
    const bool os = os_supports_sse();
    return info.sse && os;
}
