// A headless OpenGL context: EGL on Mesa's surfaceless platform, desktop
// OpenGL, a pbuffer of the requested size with RGBA8 colour and a 24-bit depth
// buffer. The viewer renders its PNG frames and the info command loads
// textures in one.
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
