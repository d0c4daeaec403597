// The zox program's subcommands. Each returns the process's exit status:
// 0 done, 1 a file it was given cannot be used, 2 a bad command line, 3 no
// OpenGL context (or display) or the output cannot be written.
#ifndef ZOX_APPS_COMMANDS_H
#define ZOX_APPS_COMMANDS_H

#include <string>

enum exit_status { EXIT_DONE = 0, EXIT_BAD_INPUT = 1, EXIT_USAGE = 2, EXIT_ENVIRONMENT = 3 };

struct view_options {
    std::string scene;        // a scene file, or a 3DS model when `model`
    bool model = false;       // one model, framed by an orbit camera
    std::string out = "out";  // folder of the PNG frames (headless)
    int frames = 0;           // 0: the scene's path length, or 1 without a path (headless);
                              // unlimited in a window
    int width = 640;
    int height = 480;
    bool window = false;
    bool outline = false;  // start in outline mode
};

int run_view(const view_options& options);
int run_window(const view_options& options);
int run_info(const std::string& file);

#endif
