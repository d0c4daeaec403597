// zox: the library's viewer and file inspector.
//
//   zox view [SCENE.xml | MODEL.3ds] [--out DIR] [--frames N] [--size WxH] [--window]
//            [--outline] [--verbose]
//   zox info FILE.3ds [--verbose]
//   zox --version
#include "commands.h"
#include "console.h"
#include "scene_file.h"

#include <zox.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Prints why, if given, then the whole help text to stderr. It returns EXIT_USAGE so that a parse
// error can be left with a single return; the help command drops that value and returns EXIT_DONE
// instead.
int usage(const char* why = nullptr) {
    if (why) error_line("%s", why);
    std::fprintf(stderr,
                 "usage: zox view [SCENE.xml | MODEL.3ds] [--out DIR] [--frames N] [--size WxH] [--window]\n"
                 "                [--outline] [--verbose]\n"
                 "       zox info FILE.3ds [--verbose]\n"
                 "       zox --version\n"
                 "\n"
                 "view   renders the scene headless into DIR/frame_0001.png ... (DIR \"out\" unless\n"
                 "       given; N frames along the scene's camera path, 640x480 unless given), or\n"
                 "       opens a window to walk through it (W/A/S/D and arrows, mouse drag, C camera\n"
                 "       type, O outline, Escape quits). A model (.3ds, .obj, .gltf or .glb) is\n"
                 "       framed by an orbit camera:\n"
                 "       N frames (1 unless given) turn once around it; in a window the mouse orbits\n"
                 "       and the wheel zooms. Without a file: the sample scene installed with zox.\n"
                 "info   lists what the library reads from a model file (3DS, OBJ, glTF) and what it\n"
                 "       leaves unused\n"
                 "--verbose  prints the library's own progress lines and notes too\n");
    return EXIT_USAGE;
}

// The text must be used up to its end: "12" passes, "12a" stops strtol at the a and fails, and ""
// fails on its first character. A number too long for long comes back as LONG_MAX or LONG_MIN,
// which the range test turns away as long as lo and hi lie inside those. *out is written on
// success alone.
bool whole_number(const char* s, long lo, long hi, long* out) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Splits at the first x: "640x480" gives "640" and "480". In "640x480x2" the second part is
// "480x2", which whole_number refuses. Both halves are parsed before either result is stored, so a
// bad size leaves *w and *h as they were.
bool parse_size(const char* s, int* w, int* h) {
    const char* x = std::strchr(s, 'x');
    if (!x) return false;
    const std::string a(s, size_t(x - s));
    long lw = 0, lh = 0;
    if (!whole_number(a.c_str(), 16, 8192, &lw) || !whole_number(x + 1, 16, 8192, &lh)) return false;
    *w = int(lw);
    *h = int(lh);
    return true;
}

bool is_model_file(const std::string& s) {
    // A model of any format the library reads; anything else is a scene file.
    for (const char* ext : {".3ds", ".obj", ".gltf", ".glb"}) {
        const size_t n = std::strlen(ext);
        // The length test must come first: for a name shorter than the ending the pointer would
        // lie before the start of the string. strcasecmp ignores case, so "SHIP.3DS" counts as a
        // model.
        if (s.size() >= n && strcasecmp(s.c_str() + s.size() - n, ext) == 0) return true;
    }
    return false;
}

bool is_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The sample scene: installed, it lies at ZOX_SAMPLE_FROM_BIN from the folder
// of the program; in a build tree, in sample/ beside the program. "" if neither.
std::string sample_scene() {
    char exe[4096];
    // readlink writes no terminating zero; one byte of the buffer is held back for the one set
    // below.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    exe[n] = 0;
    std::string dir(exe);
    // Cuts the program's own name with its slash: "/usr/bin/zox" becomes "/usr/bin".
    dir.erase(dir.find_last_of('/'));
    for (const std::string& candidate : {dir + "/" + ZOX_SAMPLE_FROM_BIN + "/scene.xml", dir + "/sample/scene.xml"})
        if (is_file(candidate)) return candidate;
    return "";
}

// Checks the whole command line before any work starts, so a mistake in the last argument is
// reported before a file is opened or a frame drawn. The result is the exit status of the process.
int run(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") {
        usage();
        return EXIT_DONE;
    }
    if (command == "--version") {
        std::printf("zox %s\n", ZOX_VERSION_STRING);
        return EXIT_DONE;
    }
    bool verbose = false;
    if (command == "info") {
        std::string file;
        for (int i = 2; i < argc; ++i) {
            // --verbose may stand before or after the file. A second name or any other dash option
            // ends in the usage text.
            if (!std::strcmp(argv[i], "--verbose") || !std::strcmp(argv[i], "-v"))
                verbose = true;
            else if (file.empty() && argv[i][0] != '-')
                file = argv[i];
            else
                return usage("info takes one 3DS file");
        }
        if (file.empty()) return usage("info takes one 3DS file");
        take_library_lines(verbose);
        return run_info(file);
    }
    if (command != "view") return usage(("unknown command " + command).c_str());

    view_options o;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it again as an option or a scene. Null when the option was the last argument.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--window") {
            o.window = true;
        } else if (a == "--outline") {
            o.outline = true;
        } else if (a == "--verbose" || a == "-v") {
            verbose = true;
        } else if (a == "--out") {
            const char* v = value();
            if (!v || !*v) return usage("--out needs a folder");
            o.out = v;
        } else if (a == "--frames") {
            const char* v = value();
            long n = 0;
            if (!v || !whole_number(v, 1, SCENE_MAX_FRAMES, &n))
                return usage(("--frames needs a number from 1 to " + std::to_string(SCENE_MAX_FRAMES)).c_str());
            o.frames = int(n);
        } else if (a == "--size") {
            const char* v = value();
            if (!v || !parse_size(v, &o.width, &o.height))
                return usage("--size needs WIDTHxHEIGHT, each from 16 to 8192");
        } else if (!a.empty() && a[0] == '-') {
            return usage(("unknown option " + a).c_str());
        } else if (o.scene.empty()) {
            o.scene = a;
        } else {
            return usage("view takes one scene file or model");
        }
    }
    if (o.scene.empty()) {
        o.scene = sample_scene();
        if (o.scene.empty()) return usage("view needs a scene file or a model: no sample scene lies beside zox");
    }
    // Decided after the fallback above, since o.scene may have been empty until then; the sample
    // is a .xml file and so counts as a scene.
    o.model = is_model_file(o.scene);
    take_library_lines(verbose);
    return o.window ? run_window(o) : run_view(o);
}

}  // namespace

int main(int argc, char** argv) {
    remember_start_dir();
    // The status is kept in a variable so that the library lines are flushed after run on each of
    // its return paths, and before the process ends.
    const int status = run(argc, argv);
    flush_library_lines();
    return status;
}
