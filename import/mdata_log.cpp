#include "import/mdata_log.h"

// Opened while the library is loaded, like zox_logger::logger.
zox_logger mdata_logger("zox_mdata_log.txt");
