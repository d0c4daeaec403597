// What the zox program tells its user: progress and warnings on standard
// error, and the last message a library log received.
#ifndef ZOX_APPS_CONSOLE_H
#define ZOX_APPS_CONSOLE_H

#include <string>

class zox_logger;

// "zox: " and the formatted line on standard error.
void progress(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// "zox: warning: " and the formatted line on standard error.
void warning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The folder the program started in; the library writes its log files there
// before main runs, so it must be known before the viewer changes folder.
void remember_start_dir();
// name inside that folder.
std::string start_path(const std::string& name);

#endif
