// Draws the house of zox's sample headless and writes it to a PNG file:
//   example_headless SAMPLE_DIR OUT.png      (installed: PREFIX/share/zox/sample)
#include <zox.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glu.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

const int W = 320, H = 240;

// Desktop OpenGL on Mesa's surfaceless platform, drawing into a W x H pbuffer.
static bool make_context() {
    auto platform_display = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (!platform_display) return false;
    EGLDisplay d = platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    const EGLint want[] = {
        EGL_SURFACE_TYPE,    EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 24,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,  EGL_NONE};
    const EGLint size[] = {EGL_WIDTH, W, EGL_HEIGHT, H, EGL_NONE};
    EGLConfig config;
    EGLint n = 0;
    if (!eglInitialize(d, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API) ||
        !eglChooseConfig(d, want, &config, 1, &n) || n < 1)
        return false;
    EGLSurface s = eglCreatePbufferSurface(d, config, size);
    return eglMakeCurrent(d, s, s, eglCreateContext(d, config, EGL_NO_CONTEXT, nullptr));
}

int main(int argc, char** argv) {
    if (argc != 3) return std::fprintf(stderr, "usage: example_headless SAMPLE_DIR OUT.png\n"), 2;
    if (!make_context()) return std::fprintf(stderr, "no OpenGL context\n"), 1;
    // The library's lines to standard error instead of zox_*_log.txt files; its
    // 3DS chunk trace and texture search are dropped.
    zox_set_log_sink(
        [](int from, const char* line, void*) {
            if (from == ZOX_LOG_LIBRARY) std::fprintf(stderr, "zox: %s\n", line);
        },
        nullptr);
    SetUp_GL_ARB_multitexture();
    GenNormalizationCubeMap(64);  // before loading units: their bump lists capture it

    // Its textures are searched in ".", "Data", beside the model, then in maps.
    const std::string model = std::string(argv[1]) + "/models/house.3ds", maps = std::string(argv[1]) + "/Data";
    zox_unit house;
    if (!house.load_3ds(model.c_str(), maps.c_str(), 0)) return std::fprintf(stderr, "%s\n", zox_last_error()), 1;
    zox_texture_file brick;
    if (find_model_texture("brick.tga", model.c_str(), maps.c_str(), false, &brick))
        std::printf("brick.tga read from %s\n", brick.path);
    zox_unit* levels[1] = {&house};
    zox_unitref place;  // at the world's origin, culled against the camera's frustum
    place.set_unit(levels, 1, zox_coordsys(), true, false, true);

    zox_camera camera;
    camera.origin = zox_point(9, 6, 12);
    camera.lookat(zox_point(0, 2.5f, 0), zox_point(0, 1, 0));
    camera.near_plane = 0.5f, camera.far_plane = 100;
    camera.set_projection(45, float(W) / H);  // the frustum the reference is culled against
    zox_light sun;
    sun.pos = zox_point(30, 40, 35);

    glViewport(0, 0, W, H);
    glClearColor(0.6f, 0.7f, 0.85f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    gluPerspective(camera.fovy, double(W) / H, camera.near_plane, camera.far_plane);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(camera.get_matrix());
    const float sun_at[4] = {sun.pos.x, sun.pos.y, sun.pos.z, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, sun_at);  // the library never sets light 0
    glEnable(GL_LIGHTING);
    const unsigned triangles = place.draw(false, &camera, &sun, 1, false);  // frame numbers start at 1

    std::vector<unsigned char> rgb(W * H * 3);  // rows of 960 bytes: no padding
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    png_image png = {};
    png.version = PNG_IMAGE_VERSION, png.width = W, png.height = H, png.format = PNG_FORMAT_RGB;
    // glReadPixels gives the bottom row first, which a negative row stride tells libpng.
    if (!png_image_write_to_file(&png, argv[2], 0, rgb.data(), -W * 3, nullptr))
        return std::fprintf(stderr, "cannot write %s\n", argv[2]), 1;
    std::printf("%u triangles drawn into %s\n", triangles, argv[2]);
    return 0;
}
