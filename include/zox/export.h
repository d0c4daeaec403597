// zox_lib's export marker. The library is built with hidden visibility, so that
// libzox.so exports its interface and nothing else (its internal names cannot
// clash with an application's own); every class, function and variable of the
// public headers carries ZOX_API.
#ifndef ZOX_EXPORT_H
#define ZOX_EXPORT_H

#if defined(__GNUC__)
#define ZOX_API __attribute__((visibility("default")))
#else
#define ZOX_API
#endif

#endif
