/*
 * Opens an EGL context on Mesa's surfaceless platform, keeps it in a function-local static record,
 * and reads framebuffer and texture contents back as bytes. Callers start with ensure_gl, which
 * tries creation once, remembers the outcome, and on later calls makes the recorded context
 * current again if another has taken its place. renew_gl_context swaps the context in that record
 * while display, config and surface stay. The reset and read-back functions keep nothing of their
 * own: they act on whichever context is current, and leave its pack alignment at 1.
 */
#include "support/headless_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zox_test {

namespace {

struct gl_state {
    // Set before the first attempt, so a failed creation is not repeated: later calls return the
    // stored why.
    bool tried = false;
    bool ok = false;
    std::string why;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
    // Kept so that renew_gl_context can make a context that fits the existing surface.
    EGLConfig config = nullptr;
};

gl_state& state() {
    static gl_state s;
    return s;
}

// Returns false so that create can return its result directly. eglGetError reports on the latest
// EGL call, so no other EGL call may come between the failure and this one.
bool fail(gl_state& s, const std::string& why) {
    s.ok = false;
    char code[32];
    std::snprintf(code, sizeof code, " (EGL error 0x%04x)", unsigned(eglGetError()));
    s.why = why + code;
    return false;
}

bool create(gl_state& s) {
    // The software rasterizer, whatever the machine has, unless the caller chose.
    setenv("LIBGL_ALWAYS_SOFTWARE", "true", 0);
    // An extension function, so it is looked up at run time instead of being linked.
    auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_platform_display) return fail(s, "eglGetPlatformDisplayEXT is missing");
    s.display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (s.display == EGL_NO_DISPLAY) return fail(s, "no surfaceless Mesa display");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(s.display, &major, &minor)) return fail(s, "eglInitialize failed");
    // eglCreateContext makes a context for the bound API, and EGL starts out bound to OpenGL ES,
    // so this must come before it.
    if (!eglBindAPI(EGL_OPENGL_API)) return fail(s, "eglBindAPI(EGL_OPENGL_API) failed");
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
    // Finding no match is not an error to EGL: the call succeeds with n at 0, so the count is
    // tested as well.
    if (!eglChooseConfig(s.display, config_attribs, &config, 1, &n) || n < 1)
        return fail(s, "no RGBA8 + depth 24 pbuffer config");
    const EGLint surface_attribs[] = {EGL_WIDTH, GL_SURFACE_SIZE, EGL_HEIGHT, GL_SURFACE_SIZE, EGL_NONE};
    s.surface = eglCreatePbufferSurface(s.display, config, surface_attribs);
    if (s.surface == EGL_NO_SURFACE) return fail(s, "eglCreatePbufferSurface failed");
    s.config = config;
    s.context = eglCreateContext(s.display, config, EGL_NO_CONTEXT, nullptr);
    if (s.context == EGL_NO_CONTEXT) return fail(s, "eglCreateContext failed");
    if (!eglMakeCurrent(s.display, s.surface, s.surface, s.context)) return fail(s, "eglMakeCurrent failed");
    s.ok = true;
    return true;
}

}  // namespace

bool ensure_gl(std::string* why) {
    gl_state& s = state();
    if (!s.tried) {
        s.tried = true;
        // The result needs no check here, because create leaves it in s.ok and s.why.
        create(s);
    } else if (s.ok && eglGetCurrentContext() != s.context) {
        eglMakeCurrent(s.display, s.surface, s.surface, s.context);
    }
    if (!s.ok && why) *why = s.why;
    return s.ok;
}

bool renew_gl_context() {
    gl_state& s = state();
    if (!ensure_gl()) return false;
    // EGL_NO_CONTEXT as the share argument means no objects carry over: texture names and display
    // lists made earlier are not valid in the new context.
    const EGLContext fresh = eglCreateContext(s.display, s.config, EGL_NO_CONTEXT, nullptr);
    if (fresh == EGL_NO_CONTEXT || !eglMakeCurrent(s.display, s.surface, s.surface, fresh)) return false;
    // Destroyed only once the new context is current, since EGL puts off destroying a context that
    // is still in use.
    eglDestroyContext(s.display, s.context);
    s.context = fresh;
    return true;
}

void reset_gl_state(int size) {
    typedef void (*unit_fn)(GLenum);
    // Looked up on the first call and reused by later ones, also after renew_gl_context.
    static unit_fn active = reinterpret_cast<unit_fn>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glActiveTextureARB")));
    static unit_fn client_active = reinterpret_cast<unit_fn>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glClientActiveTextureARB")));
    // Counts down so that unit 0 is left active, for server and client state alike. The texture
    // bindings, environment, coordinate array and texture matrix belong to a unit, so each is
    // reset inside the loop.
    for (int unit = 7; unit >= 0; --unit) {
        active(GL_TEXTURE0 + unit);
        client_active(GL_TEXTURE0 + unit);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_CUBE_MAP);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisable(GL_LIGHTING);
    for (int i = 0; i < 8; ++i) glDisable(GL_LIGHT0 + i);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_COLOR_MATERIAL);
    glShadeModel(GL_SMOOTH);
    glBlendFunc(GL_ONE, GL_ZERO);
    glLineWidth(1.0f);
    glColor4f(1, 1, 1, 1);
    glListBase(0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, size, size);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    // glClear ignores the viewport, so a size of 64 does not confine the clear to that corner of
    // the 256 x 256 surface. It must follow the two clear values set above.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Also drops errors raised by the calls above, such as selecting a unit the driver does not
    // have.
    while (glGetError() != GL_NO_ERROR) {}
}

rgba read_pixel(int x, int y) {
    glFinish();
    uint8_t p[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return rgba{p[0], p[1], p[2], p[3]};
}

std::vector<uint8_t> read_pixels(int x, int y, int w, int h) {
    glFinish();
    // The cast comes first, so the whole product is computed as size_t rather than int.
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

void texture_level_size(GLenum target, int level, int* w, int* h) {
    // A query that raises a GL error writes nothing, so the caller then gets 0 x 0.
    GLint tw = 0, th = 0;
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_HEIGHT, &th);
    *w = tw;
    *h = th;
}

std::vector<uint8_t> read_texture(GLenum target, int level, GLenum format) {
    // Cube faces are read through their own targets but sized through the face.
    int w = 0, h = 0;
    texture_level_size(target, level, &w, &h);
    // Any format other than GL_RGB is sized at four bytes a pixel.
    const size_t channels = format == GL_RGB ? 3 : 4;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * channels);
    // With the default alignment of 4, an RGB row 3 pixels wide would take 12 bytes instead of 9
    // and overrun out.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // A level that was never defined has size 0 x 0 and gives an empty vector.
    if (!out.empty()) glGetTexImage(target, level, format, GL_UNSIGNED_BYTE, out.data());
    return out;
}

GLenum gl_error() {
    GLenum first = GL_NO_ERROR;
    // GL may hold several error flags and each call clears one, so the loop runs until none is
    // left.
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
        if (first == GL_NO_ERROR) first = e;
    return first;
}

}  // namespace zox_test
