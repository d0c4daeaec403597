#include <zox/foundation.h>
#include <zox/import.h>

#include <cstring>

// Loads the library and, with the argument "fail", makes both of its logs
// report a failure (a 3DS file that does not exist, a line of the library);
// without it, touches one library symbol and writes nothing.
int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "fail") == 0) {
        zox_mdata model;
        load_3ds("no_such_model.3ds", "", &model);
        zox_logger::logger.log_msg("probe(): a line of the library");
        return 0;
    }
    return zox_material::DEFAULT_MTL.tex == -1 ? 0 : 1;
}
