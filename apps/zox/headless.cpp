/*
 * Brings up EGL step by step: display, initialization, API, configuration, pbuffer, context, and
 * last the call that makes them current. create stores each handle that needs releasing as soon as
 * it exists, so after a failure at any step the destructor releases just what was made. A failed
 * EGL call is turned into text with its error code by egl_failure.
 */
#include "headless.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

namespace {

// eglGetError also clears the code it returns, so this must run right after the failed call,
// before any other EGL call.
std::string egl_failure(const char* what) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s (EGL error 0x%04x)", what, unsigned(eglGetError()));
    return buf;
}

}  // namespace

headless_context::~headless_context() {
    if (!display_) return;
    EGLDisplay d = static_cast<EGLDisplay>(display_);
    // Released first, because EGL puts off destroying a context or surface that is still current.
    eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_) eglDestroyContext(d, static_cast<EGLContext>(context_));
    if (surface_) eglDestroySurface(d, static_cast<EGLSurface>(surface_));
    eglTerminate(d);
}

bool headless_context::create(int width, int height, std::string& error) {
    auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_platform_display) {
        error = "EGL has no eglGetPlatformDisplayEXT";
        return false;
    }
    EGLDisplay d = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY) {
        error = egl_failure("no surfaceless Mesa display");
        return false;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d, &major, &minor)) {
        error = egl_failure("eglInitialize failed");
        return false;
    }
    // Stored only once initialization has succeeded, so the destructor never terminates a display
    // that was not initialized.
    display_ = d;
    // Has to come before eglCreateContext, which makes a context for the API bound at that moment;
    // EGL's default is OpenGL ES.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = egl_failure("EGL cannot give desktop OpenGL");
        return false;
    }
    const EGLint config_attribs[] = {EGL_SURFACE_TYPE,
                                     EGL_PBUFFER_BIT,
                                     EGL_RED_SIZE,
                                     8,
                                     EGL_GREEN_SIZE,
                                     8,
                                     EGL_BLUE_SIZE,
                                     8,
                                     EGL_ALPHA_SIZE,
                                     8,
                                     EGL_DEPTH_SIZE,
                                     24,
                                     EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_BIT,
                                     EGL_NONE};
    EGLConfig config;
    EGLint n = 0;
    // The call can succeed and still match nothing, hence the test of n. The sizes asked for are
    // minimums.
    if (!eglChooseConfig(d, config_attribs, &config, 1, &n) || n < 1) {
        error = egl_failure("no RGBA8 pbuffer configuration with a 24-bit depth buffer");
        return false;
    }
    const EGLint surface_attribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface s = eglCreatePbufferSurface(d, config, surface_attribs);
    if (s == EGL_NO_SURFACE) {
        error = egl_failure("cannot make the pbuffer");
        return false;
    }
    surface_ = s;
    EGLContext c = eglCreateContext(d, config, EGL_NO_CONTEXT, nullptr);
    if (c == EGL_NO_CONTEXT) {
        error = egl_failure("cannot make an OpenGL context");
        return false;
    }
    context_ = c;
    if (!eglMakeCurrent(d, s, s, c)) {
        error = egl_failure("cannot make the context current");
        return false;
    }
    return true;
}
