// zox: the library's viewer and file inspector.
//
//   zox view SCENE.xml [--out DIR] [--frames N] [--size WxH] [--window]
//   zox info FILE.3ds
#include "commands.h"
#include "console.h"
#include "scene_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage(const char* why = nullptr) {
    if (why) std::fprintf(stderr, "zox: %s\n", why);
    std::fprintf(stderr,
                 "usage: zox view SCENE.xml [--out DIR] [--frames N] [--size WxH] [--window]\n"
                 "       zox info FILE.3ds\n"
                 "\n"
                 "view   renders the scene headless into DIR/frame_0001.png ... (DIR \"out\" unless\n"
                 "       given; N frames along the scene's camera path, 640x480 unless given), or\n"
                 "       opens a window to walk through it (W/A/S/D and arrows, mouse drag, C camera\n"
                 "       type, O outline, Escape quits)\n"
                 "info   lists what the library reads from a 3DS file and what it leaves unused\n");
    return EXIT_USAGE;
}

bool whole_number(const char* s, long lo, long hi, long* out) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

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

}  // namespace

int main(int argc, char** argv) {
    remember_start_dir();
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") {
        usage();
        return EXIT_DONE;
    }
    if (command == "info") {
        if (argc != 3) return usage("info takes one 3DS file");
        return run_info(argv[2]);
    }
    if (command != "view") return usage(("unknown command " + command).c_str());

    view_options o;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--window") {
            o.window = true;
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
            return usage("view takes one scene file");
        }
    }
    if (o.scene.empty()) return usage("view needs a scene file");
    return o.window ? run_window(o) : run_view(o);
}
