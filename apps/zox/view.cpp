// zox view without --window: a scene rendered headless to PNG frames along its
// camera path, or a model on frames that turn around it.
#include "commands.h"
#include "console.h"
#include "headless.h"
#include "png_file.h"
#include "scene_file.h"
#include "scene_view.h"

#include <zox.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// mkdir -p.
bool make_dirs(const std::string& path, std::string& error) {
    // Every prefix that ends before a '/' or at the end of the path is made in turn: "a/b/c" makes
    // "a", "a/b", then "a/b/c". Starting at 1 steps over a leading '/', so mkdir is never handed
    // an empty name.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        const std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            error = "cannot make " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    // mkdir reports EEXIST for a plain file of that name too, so only this check tells whether the
    // path is a folder. An empty path skips the loop and fails here.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = path + " is not a folder";
        return false;
    }
    return true;
}

}  // namespace

int run_view(const view_options& o) {
    scene s;
    std::string error;
    if (!(o.model ? model_scene(o.scene.c_str(), s, error) : read_scene(o.scene.c_str(), s, error))) {
        error_line("%s", error.c_str());
        return EXIT_BAD_INPUT;
    }
    // The folder is made before the chdir below changes what a relative path means. out is used
    // again after it, for every PNG, so it must name the same folder from there.
    const std::string out = start_path(o.out);
    if (!make_dirs(out, error)) {
        error_line("%s", error.c_str());
        return EXIT_ENVIRONMENT;
    }
    headless_context context;
    if (!context.create(o.width, o.height, error)) {
        error_line("no OpenGL context: %s", error.c_str());
        return EXIT_ENVIRONMENT;
    }
    // Paths in the scene, and the texture names in its models, are found from
    // the scene's folder (the library searches "." and "Data").
    if (chdir(s.dir.c_str()) != 0) {
        error_line("cannot enter %s: %s", s.dir.c_str(), std::strerror(errno));
        return EXIT_BAD_INPUT;
    }
    progress("OpenGL %s on %s", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
             reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    // These set up state in the current OpenGL context, so they have to follow context.create.
    SetUp_GL_ARB_multitexture();
    SetUp_GL_ohter_extensions();
    GenNormalizationCubeMap(64);

    // The option wins over the scene's own count, and 1 stands in when both are zero, so the mean
    // in the summary never divides by zero.
    const int frames = o.frames ? o.frames : (s.path_frames ? s.path_frames : 1);
    {
        // The view lives in this inner block so that it is destroyed while the context still
        // exists.
        scene_view view(s);
        if (!view.load(error)) {
            error_line("%s", error.c_str());
            return EXIT_BAD_INPUT;
        }
        view.set_viewport(o.width, o.height);
        view.outline = o.outline;
        progress("rendering %d frame%s of %d x %d into %s", frames, frames == 1 ? "" : "s", o.width, o.height,
                 out.c_str());

        // Four bytes per pixel, reused for every frame: 640 x 480 takes 1,228,800 bytes. The casts
        // make the product a size_t, where int could overflow.
        std::vector<uint8_t> pixels(size_t(o.width) * size_t(o.height) * 4);
        double total = 0, last = 0;
        unsigned long long triangles = 0;
        bool gl_error_told = false;
        for (int i = 0; i < frames; ++i) {
            // The camera path counts frames from 0; draw, the messages and the file names count
            // from 1.
            view.follow_path(i, frames);
            // The frame's HUD shows the rate of the frame before it.
            char fps[32] = "--";
            if (last > 0) std::snprintf(fps, sizeof fps, "%.1f", 1.0 / last);
            const auto t0 = std::chrono::steady_clock::now();
            const unsigned n = view.draw(unsigned(i + 1), fps);
            // OpenGL may only have queued the commands when draw returns. Waiting here makes the
            // time cover the rendering itself, while reading back and writing the PNG stay outside
            // it.
            glFinish();
            last = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            total += last;
            triangles += n;
            // The error is read after every frame, which clears it, but only the first is told, so
            // a repeating one does not flood the output.
            const GLenum e = glGetError();
            if (e != GL_NO_ERROR && !gl_error_told) {
                warning("OpenGL reported %s in frame %d", reinterpret_cast<const char*>(gluErrorString(e)), i + 1);
                gl_error_told = true;
            }
            // Alignment 1 leaves no padding between rows, as the size of pixels assumes. The
            // bottom row comes first.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, o.width, o.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            char name[32];
            // The number is padded to four digits and grows beyond them: frame 1 gives
            // /frame_0001.png, frame 12345 gives /frame_12345.png.
            std::snprintf(name, sizeof name, "/frame_%04d.png", i + 1);
            if (!write_png(out + name, o.width, o.height, pixels.data(), error)) {
                error_line("%s", error.c_str());
                return EXIT_ENVIRONMENT;
            }
            progress("frame %d/%d: %u %s, %.1f ms", i + 1, frames, n, view.outline ? "faces" : "triangles",
                     last * 1000);
        }
        const load_summary& ls = view.summary();
        progress(
            "summary: load %.2f s (%u units, %u references, %u triangles); %d frames, mean frame time "
            "%.2f ms, %.0f triangles per frame",
            ls.seconds, ls.units, ls.references, ls.triangles, frames, total / frames * 1000,
            double(triangles) / frames);
    }
    return EXIT_DONE;
}
