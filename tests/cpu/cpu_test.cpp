#include <zox/cpu.h>
#include <zox/foundation.h>

#include "cpu/cpu_probe.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#if defined(__x86_64__) && defined(__linux__)
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>
#endif

namespace {

// A processor made of leaf values: what the probe sees through the seam.
struct fake_cpu {
    std::map<uint32_t, cpuid_regs> leaves;
    bool faults = false;
    bool sse_runs = true;
};

fake_cpu* current = nullptr;

bool fake_cpuid(uint32_t leaf, cpuid_regs* out) {
    if (current->faults) return false;
    auto it = current->leaves.find(leaf);
    *out = it == current->leaves.end() ? cpuid_regs{0, 0, 0, 0} : it->second;
    return true;
}

bool fake_sse() { return current->sse_runs; }

cpuid_regs vendor_leaf(const char* v) {
    cpuid_regs r{0x0d, 0, 0, 0};
    std::memcpy(&r.ebx, v, 4);
    std::memcpy(&r.edx, v + 4, 4);
    std::memcpy(&r.ecx, v + 8, 4);
    return r;
}

const uint32_t SSE = 1u << 25, SSE2 = 1u << 26, MMX = 1u << 23;
const uint32_t NOW3D = 1u << 31, NOW3D_EXT = 1u << 30, MMX_EXT = 1u << 22;

fake_cpu make(const char* vendor, uint32_t leaf1_edx, bool extended, uint32_t ext1_edx = 0) {
    fake_cpu c;
    c.leaves[0] = vendor_leaf(vendor);
    c.leaves[1] = cpuid_regs{0, 0, 0, leaf1_edx};
    c.leaves[0x80000000u] = cpuid_regs{extended ? 0x80000008u : 0x80000000u, 0, 0, 0};
    if (extended) c.leaves[0x80000001u] = cpuid_regs{0, 0, 0, ext1_edx};
    return c;
}

class CpuProbe : public ::testing::Test {
protected:
    void TearDown() override {
        set_cpu_probes(nullptr, nullptr);
        current = nullptr;
    }
    void use(fake_cpu& c) {
        current = &c;
        set_cpu_probes(fake_cpuid, fake_sse);
    }
};

}  // namespace

TEST_F(CpuProbe, VendorsFlagsAndLogLines) {
    struct Case {
        const char* name;
        fake_cpu cpu;
        bool sse, sse2, mmx, ext, now3d, mmx_ext, now3d_ext;
        const char* log;
    } cases[] = {
        {"intel", make("GenuineIntel", SSE | SSE2 | MMX, true, NOW3D | NOW3D_EXT | MMX_EXT), true, true, true, true,
         true, false, false, ""},
        {"amd", make("AuthenticAMD", SSE | MMX, true, NOW3D | NOW3D_EXT | MMX_EXT), true, false, true, true, true, true,
         true, ""},
        {"amd, bits 22 only", make("AuthenticAMD", SSE, true, MMX_EXT), true, false, false, true, false, true, false,
         ""},
        {"intel without extended leaves", make("GenuineIntel", SSE | SSE2 | MMX, false), true, true, true, false, false,
         false, false, "get_cpu_info(): unknown cpu vendor, NO extensions supported\n"},
        {"amd without extended leaves", make("AuthenticAMD", SSE, false), true, false, false, false, false, false,
         false, "get_cpu_info(): unknown cpu vendor, NO extensions supported\n"},
        {"other vendor", make("CentaurHauls", SSE2, true, NOW3D | MMX_EXT), false, true, false, true, true, false,
         false, "get_cpu_info(): unknown cpu vendor, extensions supported\n"},
    };
    for (Case& c : cases) {
        use(c.cpu);
        zox_test::log_capture log(zox_logger::logger);
        const cpu_info info = get_cpu_info();
        EXPECT_EQ(info.sse, c.sse) << c.name;
        EXPECT_EQ(info.sse2, c.sse2) << c.name;
        EXPECT_EQ(info.mmx, c.mmx) << c.name;
        EXPECT_EQ(info.ext_cpuid, c.ext) << c.name;
        EXPECT_EQ(info.has_3dnow, c.now3d) << c.name;
        EXPECT_EQ(info.mmx_ext, c.mmx_ext) << c.name;
        EXPECT_EQ(info.has_3dnow_ext, c.now3d_ext) << c.name;
        EXPECT_EQ(std::strlen(info.vendor), 12u) << c.name;
        EXPECT_EQ(log.text(), c.log) << c.name;
        EXPECT_EQ(init_cpu(), c.sse) << c.name;
    }
}

TEST_F(CpuProbe, SseNeedsTheOperatingSystem) {
    fake_cpu c = make("GenuineIntel", SSE | SSE2, true);
    c.sse_runs = false;
    use(c);
    zox_test::log_capture log(zox_logger::logger);
    EXPECT_FALSE(init_cpu());
    EXPECT_EQ(log.text(), "");
}

TEST_F(CpuProbe, NoIdentificationInstruction) {
    fake_cpu c;
    c.faults = true;
    use(c);
    zox_test::log_capture log(zox_logger::logger);
    const cpu_info info = get_cpu_info();
    EXPECT_FALSE(info.sse || info.sse2 || info.mmx || info.ext_cpuid);
    EXPECT_STREQ(info.vendor, "");
    EXPECT_FALSE(init_cpu());
    EXPECT_EQ(log.text(), "");
}

TEST_F(CpuProbe, RepeatedCallsLogTwiceForUnknownVendors) {
    fake_cpu c = make("HygonGenuine", SSE, true);
    use(c);
    zox_test::log_capture log(zox_logger::logger);
    EXPECT_EQ(init_cpu(), init_cpu());
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(Cpu, ThisMachine) {
#if defined(__x86_64__)
    // Every x86-64 processor has SSE, and Linux enables it.
    EXPECT_TRUE(os_supports_sse());
    EXPECT_TRUE(init_cpu());
    const cpu_info info = get_cpu_info();
    EXPECT_TRUE(info.sse && info.sse2);
#else
    EXPECT_FALSE(init_cpu());
#endif
}

#if defined(__x86_64__) && defined(__linux__)

// A ud2 to send the probe to: the real illegal-instruction fault.
__asm__(".text\n.hidden zox_test_ud2\n.globl zox_test_ud2\nzox_test_ud2:\n\tud2\n");
extern "C" void zox_test_ud2();

namespace {

struct sigaction ill_before;  // SIGILL's disposition before the probe
volatile sig_atomic_t faulted = 0;
long steps = 0;

const long EFLAGS_TF = 0x100;

// Single-step handler: at the first xorps (0f 57) met while a SIGILL handler
// other than the one before is installed, that is inside the probe, the child
// jumps to the ud2 instead, as if the instruction itself had faulted.
void on_step(int, siginfo_t*, void* context) {
    greg_t* regs = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    const unsigned char* ip = reinterpret_cast<const unsigned char*>(regs[REG_RIP]);
    struct sigaction now;
    sigaction(SIGILL, nullptr, &now);
    if (ip[0] == 0x0f && ip[1] == 0x57 && now.sa_handler != ill_before.sa_handler) {
        regs[REG_RIP] = reinterpret_cast<greg_t>(&zox_test_ud2);
        faulted = 1;
    }
    if (faulted || ++steps > 1000000) regs[REG_EFL] &= ~EFLAGS_TF;
}

// Sets or clears the trap flag; below the red zone, which pushfq would overwrite.
void trap_flag(bool on) {
    if (on)
        __asm__ volatile("sub $128, %%rsp\n\tpushfq\n\torq $0x100, (%%rsp)\n\tpopfq\n\tadd $128, %%rsp" ::
                             : "memory", "cc");
    else
        __asm__ volatile("sub $128, %%rsp\n\tpushfq\n\tandq $-257, (%%rsp)\n\tpopfq\n\tadd $128, %%rsp" ::
                             : "memory", "cc");
}

// The machine's probe with its instruction faulting; what went wrong, or null.
const char* probe_a_faulting_sse() {
    set_cpu_probes(nullptr, nullptr);
    struct sigaction segv_before, step;
    sigaction(SIGILL, nullptr, &ill_before);
    sigaction(SIGSEGV, nullptr, &segv_before);
    std::memset(&step, 0, sizeof step);
    step.sa_sigaction = on_step;
    step.sa_flags = SA_SIGINFO;
    sigemptyset(&step.sa_mask);
    sigaction(SIGTRAP, &step, nullptr);
    alarm(2);  // a handler that returns would fault again for ever

    trap_flag(true);
    const bool supported = os_supports_sse();
    trap_flag(false);

    if (!faulted) return "the probe ran no xorps";
    if (supported) return "a faulting instruction was taken for SSE";
    struct sigaction ill, segv;
    sigaction(SIGILL, nullptr, &ill);
    sigaction(SIGSEGV, nullptr, &segv);
    if (ill.sa_handler != ill_before.sa_handler || segv.sa_handler != segv_before.sa_handler)
        return "the handlers before the probe are not back";
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    if (sigismember(&blocked, SIGILL) || sigismember(&blocked, SIGSEGV)) return "the fault left its signal blocked";
    if (!os_supports_sse()) return "a probe after the fault fails";
    return nullptr;
}

}  // namespace

// The probe's own fault handler, run for real in a child: the fault makes the
// answer false, and the signal handlers and mask are as they were, so the
// process goes on and probes again. The child says it came back, so that a
// handler that merely exits does not pass.
TEST(Cpu, AFaultingSseInstructionIsCaughtAndLeavesNoTrace) {
    EXPECT_EXIT(
        {
            const char* why = probe_a_faulting_sse();
            std::fprintf(stderr, "%s\n", why ? why : "the probe came back");
            std::_Exit(why ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "^the probe came back");
}
#endif
