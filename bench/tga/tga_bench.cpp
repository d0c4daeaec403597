// TGA decoding against stb_image on three 4096 x 4096 pictures (24-bit raw,
// 32-bit raw with alpha, 24-bit RLE), both asked for RGBA; then load_texture end
// to end (decode, flip, mipmaps, upload) beside the same pipeline on stb_image.
#include <zox/textures.h>

#include "support/headless_gl.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <benchmark/benchmark.h>
#include <stb_image.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const images[3][2] = {{"raw24", "plasma_raw24.tga"},
                                  {"raw32", "plasma_raw32.tga"},
                                  {"rle24", "plasma_rle24.tga"}};

void decode_zox(benchmark::State& state, const char* file) {
    for (auto _ : state) {
        int w = 0, h = 0;
        unsigned char* p = load_tga(file, 4, &w, &h);
        if (!p) {
            state.SkipWithError(tga_error_text(tga_last_error));
            break;
        }
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

void decode_stb(benchmark::State& state, const char* file) {
    stbi_set_flip_vertically_on_load(0);
    for (auto _ : state) {
        int w = 0, h = 0, n = 0;
        unsigned char* p = stbi_load(file, &w, &h, &n, 4);
        if (!p) {
            state.SkipWithError(stbi_failure_reason());
            break;
        }
        benchmark::DoNotOptimize(p);
        stbi_image_free(p);
    }
}

// Every iteration asks for a new name of the same file ("<n>/../file" is tried
// by its last component only), so each one decodes, uploads and builds mipmaps;
// the cache is emptied again outside the timing.
void texture_zox(benchmark::State& state, const char* file) {
    static int serial = 0;
    for (auto _ : state) {
        const std::string name = std::to_string(++serial) + "/../" + file;
        unsigned short w = 0, h = 0;
        const unsigned id = load_texture(name.c_str(), &w, &h, true, true);
        glFinish();
        state.PauseTiming();
        if (!id) {
            state.SkipWithError("load_texture failed");
            break;
        }
        release_textures();
        state.ResumeTiming();
    }
}

void texture_stb(benchmark::State& state, const char* file) {
    stbi_set_flip_vertically_on_load(1);  // OpenGL wants the bottom row first
    for (auto _ : state) {
        int w = 0, h = 0, n = 0;
        unsigned char* p = stbi_load(file, &w, &h, &n, 4);
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, w, h, GL_RGBA, GL_UNSIGNED_BYTE, p);
        glFinish();
        state.PauseTiming();
        stbi_image_free(p);
        glDeleteTextures(1, &id);
        state.ResumeTiming();
    }
    stbi_set_flip_vertically_on_load(0);
}

}  // namespace

int main(int argc, char** argv) {
    // The pictures are found by load_texture in ".".
    if (chdir(ZOX_BENCH_IMAGES) != 0) {
        std::fprintf(stderr, "no picture folder %s\n", ZOX_BENCH_IMAGES);
        return 1;
    }
    std::string why;
    const bool gl = zox_test::ensure_gl(&why);
    if (!gl) std::fprintf(stderr, "no OpenGL context (%s): load_texture rows skipped\n", why.c_str());

    for (const auto& img : images) {
        const std::string row = std::string("load_tga/") + img[0];
        benchmark::RegisterBenchmark((row + "/zox").c_str(), decode_zox, img[1])->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((row + "/stb").c_str(), decode_stb, img[1])->Unit(benchmark::kMillisecond);
    }
    if (gl) {
        for (const auto& img : images) {
            const std::string row = std::string("load_texture/") + img[0];
            benchmark::RegisterBenchmark((row + "/zox").c_str(), texture_zox, img[1])->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((row + "/stb").c_str(), texture_stb, img[1])->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
