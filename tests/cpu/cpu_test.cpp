#include <zox/cpu.h>
#include <zox/foundation.h>

#include "cpu/cpu_probe.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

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
        {"intel", make("GenuineIntel", SSE | SSE2 | MMX, true, NOW3D | NOW3D_EXT | MMX_EXT),
         true, true, true, true, true, false, false, ""},
        {"amd", make("AuthenticAMD", SSE | MMX, true, NOW3D | NOW3D_EXT | MMX_EXT),
         true, false, true, true, true, true, true, ""},
        {"amd, bits 22 only", make("AuthenticAMD", SSE, true, MMX_EXT),
         true, false, false, true, false, true, false, ""},
        {"intel without extended leaves", make("GenuineIntel", SSE | SSE2 | MMX, false),
         true, true, true, false, false, false, false,
         "get_cpu_info(): unknown cpu vendor, NO extensions supported\n"},
        {"amd without extended leaves", make("AuthenticAMD", SSE, false),
         true, false, false, false, false, false, false,
         "get_cpu_info(): unknown cpu vendor, NO extensions supported\n"},
        {"other vendor", make("CentaurHauls", SSE2, true, NOW3D | MMX_EXT),
         false, true, false, true, true, false, false,
         "get_cpu_info(): unknown cpu vendor, extensions supported\n"},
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
