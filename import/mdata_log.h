// Internal to import/: the model-data log, "zox_mdata_log.txt", which receives
// everything the 3DS reader reports, its chunk trace included.
#ifndef ZOX_IMPORT_MDATA_LOG_H
#define ZOX_IMPORT_MDATA_LOG_H

#include <zox/foundation.h>

extern zox_logger mdata_logger;

#endif
