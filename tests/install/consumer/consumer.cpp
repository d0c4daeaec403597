#include <zox.h>

#include <GL/glu.h>

#include <cstdio>
#include <string>

int main() {
    zox_point p(3, 0, 4);
    zox_logger::logger.log_msg("consumer ran");
    // The version macros agree with each other; the script compares them with
    // the project's version. GLU links through the package.
    const std::string parts = std::to_string(ZOX_VERSION_MAJOR) + "." + std::to_string(ZOX_VERSION_MINOR) + "." +
                              std::to_string(ZOX_VERSION_PATCH);
    std::printf("consumer: %g %s %s %s\n", p.len(), ZOX_VERSION_STRING, parts.c_str(),
                gluErrorString(GLU_OUT_OF_MEMORY) ? "glu" : "no-glu");
    return 0;
}
