#include <zox/foundation.h>
#include <zox/import.h>

#include <cstring>

// Loads the library and, with the argument "fail", makes both of its logs
// report a failure (a 3DS file that does not exist, a line of the library),
// with "fail_twice" twice; without it, touches one library symbol and writes
// nothing.
int main(int argc, char** argv) {
    const bool twice = argc > 1 && std::strcmp(argv[1], "fail_twice") == 0;
    if (twice || (argc > 1 && std::strcmp(argv[1], "fail") == 0)) {
        for (int i = 0; i < (twice ? 2 : 1); ++i) {
            zox_mdata model;
            load_3ds("no_such_model.3ds", "", &model);
            zox_logger::logger.log_msg("probe(): a line of the library");
        }
        return 0;
    }
    return zox_material::DEFAULT_MTL.tex == -1 ? 0 : 1;
}
