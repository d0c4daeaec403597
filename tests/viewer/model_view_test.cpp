// `zox view MODEL.3ds`: an orbit camera frames the model's bounding box
// wherever the model lies, the frames turn once around it, and the light
// follows the viewer, so that the side in view is lit in every frame.
#include "viewer_util.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using zox_test::file_exists;
using zox_test::temp_dir;

const int W = 320, H = 240;
const int HUD_ROWS = 30;  // the HUD line above them is left out of every count

struct face_pixels {
    size_t model = 0;  // pixels that are not the background
    size_t red = 0, blue = 0;
    double red_level = 0;  // mean red of the red face's pixels, blue of the blue one's
    double blue_level = 0;
    int left = W, right = -1, top = H, bottom = -1;  // the model's extent
};

face_pixels survey(const rgb_image& img) {
    face_pixels f;
    const uint8_t* corner = &img.px[(size_t(H - 1) * W) * 3];  // bottom left: background
    for (int y = HUD_ROWS; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint8_t* p = &img.px[(size_t(y) * W + size_t(x)) * 3];
            const int r = p[0], g = p[1], b = p[2];
            if (std::abs(r - corner[0]) + std::abs(g - corner[1]) + std::abs(b - corner[2]) < 24) continue;
            ++f.model;
            f.left = std::min(f.left, x), f.right = std::max(f.right, x);
            f.top = std::min(f.top, y), f.bottom = std::max(f.bottom, y);
            // By hue, lit or not (the level is measured apart); a near-black
            // edge pixel has no hue.
            if (r > 2 * std::max(g, b) && r > std::max(g, b) + 15) ++f.red, f.red_level += r;
            if (b > 2 * std::max(r, g) && b > std::max(r, g) + 15) ++f.blue, f.blue_level += b;
        }
    if (f.red) f.red_level /= double(f.red);
    if (f.blue) f.blue_level /= double(f.blue);
    return f;
}

TEST(ZoxViewModel, FramesTheBoxTurnsOnceAroundItAndLightsTheSideInView) {
    temp_dir dir;
    // Far from the origin and longer in z than in x: a camera that looked at
    // the origin, or framed a unit box, would miss it or cut it.
    zox_test::write_bytes(dir.file("box.3ds"), box_model(40, 10, -25, 1, 0.5f, 1.5f));
    const run_result r = run_zox({"view", "box.3ds", "--frames", "4", "--size", "320x240", "--out", "frames"},
                                 dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(file_exists(dir.file("frames/frame_0005.png")));
    face_pixels f[4];
    for (int i = 0; i < 4; ++i) {
        rgb_image img;
        ASSERT_TRUE(read_png(dir.file("frames/frame_000" + std::to_string(i + 1) + ".png"), img)) << i;
        ASSERT_EQ(img.width, W);
        f[i] = survey(img);
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        // Framed: in the middle, large, and whole (clear of the edges).
        EXPECT_GT(f[i].model, size_t(W * H / 12));
        EXPECT_NEAR((f[i].left + f[i].right) / 2.0, W / 2.0, W * 0.08);
        EXPECT_NEAR((f[i].top + f[i].bottom) / 2.0, H / 2.0, H * 0.12);
        EXPECT_GT(f[i].left, 0);
        EXPECT_LT(f[i].right, W - 1);
        EXPECT_LT(f[i].bottom, H - 1);
    }
    // A quarter turn each: the first frame looks from the +z side, the third
    // from the -z side.
    EXPECT_GT(f[0].red, size_t(500));
    EXPECT_EQ(f[0].blue, 0u);
    EXPECT_GT(f[2].blue, size_t(500));
    EXPECT_EQ(f[2].red, 0u);
    // Lit from behind the viewer in both, not only where the light started.
    EXPECT_GT(f[0].red_level, 70) << "unlit, the red face is about 30";
    EXPECT_GT(f[2].blue_level, 70) << "unlit, the blue face is about 30";
}

TEST(ZoxViewModel, OneFrameUnlessToldAndAMissingModelIsSaidSo) {
    temp_dir dir;
    zox_test::write_bytes(dir.file("box.3ds"), box_model(0, 0, 0, 1, 1, 1));
    run_result r = run_zox({"view", "box.3ds", "--size", "64x48", "--out", "frames"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(file_exists(dir.file("frames/frame_0001.png")));
    EXPECT_FALSE(file_exists(dir.file("frames/frame_0002.png")));

    r = run_zox({"view", "absent.3DS", "--out", "frames2"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("zox: cannot read absent.3DS: No such file or directory"), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir.file("frames2/frame_0001.png")));
}

}  // namespace
