// Internal to the library: progress lines, which go to standard output or to
// the application's log sink, and the record of the last failure.
#ifndef ZOX_FOUNDATION_LOG_SINK_H
#define ZOX_FOUNDATION_LOG_SINK_H

#include <cstdarg>

namespace zox_log {

// Formats like printf and prints the text on standard output, or hands it to
// the sink (as ZOX_LOG_PROGRESS, one final newline dropped) when one is set.
// A failure line is also what zox_last_error returns afterwards.
void progress(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void progress_failure(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Records a failure line (its final newline dropped) for zox_last_error.
void set_last_error(const char* line);

// The sink's function, or null; and the handing over of one line.
bool has_sink();
void to_sink(int source, const char* line);

}  // namespace zox_log

#endif
