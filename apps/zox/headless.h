// A headless OpenGL context: EGL on Mesa's surfaceless platform, desktop
// OpenGL, a pbuffer of the requested size with RGBA8 colour and a 24-bit depth
// buffer. The viewer renders its PNG frames and the info command loads
// textures in one.
//
// The tests, benchmarks and fuzz targets share another one (tests/support/
// headless_gl.h); the program keeps this one because it is installed and must
// stay free of test code, and because it differs where it matters: it renders
// on whatever driver the machine has (the tests' forces Mesa's software
// rasterizer), sizes the pbuffer to the frame and ends the context with the
// object (the tests' keeps one fixed-size context for the whole process).
#ifndef ZOX_APPS_HEADLESS_H
#define ZOX_APPS_HEADLESS_H

#include <string>

class headless_context {
public:
    headless_context() = default;
    ~headless_context();
    headless_context(const headless_context&) = delete;
    headless_context& operator=(const headless_context&) = delete;

    // Makes the context and its width x height pbuffer current; false with the
    // reason in error.
    bool create(int width, int height, std::string& error);

private:
    void* display_ = nullptr;
    void* surface_ = nullptr;
    void* context_ = nullptr;
};

#endif
