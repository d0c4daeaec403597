#include "import/mdata_log.h"

// A log of the library, like zox_logger::logger: its file is made at the first line.
zox_logger mdata_logger(ZOX_LOG_MODEL, "zox_mdata_log.txt");
