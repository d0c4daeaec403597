// zox_lib text: bitmap-font lines printed into the OpenGL window.
#ifndef ZOX_TEXT_H
#define ZOX_TEXT_H

#include <zox/export.h>

#include <cstdint>

// A font rendered once into 96 display lists, one per character 32..127 (list
// list_base + c - 32 draws character c with glBitmap and advances the raster
// position). Needs the application's context current. Text objects cannot be
// copied: the destructor deletes the lists.
class ZOX_API zox_text {
public:
    uint32_t list_base;  // first of the 96 lists; 0 when no font is built
    float size_ratio;    // a / b of the constructor or set_size, for the application

    zox_text();
    // size_ratio = a / b, then build_font(face_name, height).
    zox_text(uint16_t a, uint16_t b, const char* face_name, uint16_t height);
    ~zox_text();
    zox_text(const zox_text&) = delete;
    zox_text& operator=(const zox_text&) = delete;

    // Renders the bold face that best matches face_name at height pixels (the
    // default face when nothing matches) into a new set of 96 lists, deleting the
    // old set. Nothing for a null name or height 0; a font that cannot be read
    // leaves the lists empty and logs one line.
    void build_font(const char* face_name, uint16_t height);
    void set_size(uint16_t a, uint16_t b);
    // Formats like printf (at most 255 characters) and draws the text from the
    // raster position of (x, y, -1) in the current colour; the list base is
    // restored afterwards. Nothing for a null format.
    void print(float x, float y, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 4, 5)))
#endif
        ;
};

#endif
