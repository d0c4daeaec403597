// What the zox program tells its user: its own progress, warnings and errors
// on standard error, and the lines of the library, which it takes through the
// library's log sink so that it leaves no log file in any folder.
#ifndef ZOX_APPS_CONSOLE_H
#define ZOX_APPS_CONSOLE_H

#include <string>

// Takes the library's lines from here on. A failure line of the library's logs
// is held and printed as "zox: warning: LINE" before the program's next line,
// unless that line is an error that quotes it (the user then reads it once).
// The library's progress (texture search, subdivision steps) and its notes
// (the 3DS chunk trace) are printed as "zox: library: LINE" when verbose, and
// dropped otherwise.
void take_library_lines(bool verbose);

// "zox: " and the formatted line on standard error.
void progress(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// "zox: warning: " and the formatted line on standard error.
void warning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// "zox: " and the formatted line on standard error: a failure of the command.
void error_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Prints the library's failure lines still held, as warnings.
void flush_library_lines();

// The folder the program started in: paths the user gave are relative to it,
// and the viewer changes folder before it loads.
void remember_start_dir();
// name inside that folder.
std::string start_path(const std::string& name);

#endif
