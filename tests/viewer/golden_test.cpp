// The sample scene's first frame at 320 x 240 against the committed golden
// image. llvmpipe renders the same frame on every run of one machine; other
// CPUs may round a few edge pixels differently, hence the tolerance.
//
// To refresh the golden image on purpose (after changing the sample scene, its
// assets or the drawing), run
//   ZOX_UPDATE_GOLDEN=1 ctest --test-dir build -R SampleScene.MatchesTheGoldenImage
// and commit tests/viewer/golden/sample_320x240.png after looking at it.
#include "viewer_util.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

const int CHANNEL_TOLERANCE = 8;        // per channel, 0..255
const double OUTLIER_FRACTION = 0.002;  // pixels allowed beyond it

TEST(SampleScene, MatchesTheGoldenImage) {
    zox_test::temp_dir dir;
    const run_result r = run_zox(
        {"view", sample_scene(), "--out", dir.file("frames"), "--frames", "1", "--size", "320x240"});
    ASSERT_EQ(r.status, 0) << r.err;
    rgb_image actual;
    ASSERT_TRUE(read_png(dir.file("frames/frame_0001.png"), actual));
    const std::string golden_path = golden_dir() + "/sample_320x240.png";

    if (const char* update = std::getenv("ZOX_UPDATE_GOLDEN"); update && *update && *update != '0') {
        ASSERT_TRUE(write_png(golden_path, actual));
        GTEST_SKIP() << "rewrote " << golden_path;
    }

    rgb_image golden;
    ASSERT_TRUE(read_png(golden_path, golden)) << "cannot read " << golden_path;
    ASSERT_EQ(actual.width, golden.width);
    ASSERT_EQ(actual.height, golden.height);

    size_t outliers = 0;
    int worst = 0;
    rgb_image diff = actual;
    for (size_t i = 0; i < actual.px.size(); i += 3) {
        int d = 0;
        for (size_t c = 0; c < 3; ++c) d = std::max(d, std::abs(int(actual.px[i + c]) - int(golden.px[i + c])));
        worst = std::max(worst, d);
        if (d > CHANNEL_TOLERANCE) ++outliers;
        const uint8_t v = uint8_t(std::min(255, d * 8));
        diff.px[i] = diff.px[i + 1] = diff.px[i + 2] = v;
    }
    const size_t pixels = actual.px.size() / 3;
    const bool ok = double(outliers) <= OUTLIER_FRACTION * double(pixels);
    if (!ok) {
        // Left in the suite's working folder for a look.
        write_png("sample_actual.png", actual);
        write_png("sample_diff.png", diff);
    }
    EXPECT_TRUE(ok) << outliers << " of " << pixels << " pixels differ by more than " << CHANNEL_TOLERANCE << " (worst "
                    << worst << "); see sample_actual.png and sample_diff.png in the working "
                    << "folder of the viewer suite";
}

}  // namespace
