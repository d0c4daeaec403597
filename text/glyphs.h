// Glyph rendering behind zox_text: fontconfig picks the font file, FreeType
// renders characters 32..127 and each one is compiled into a display list of
// one glBitmap call. Split out of zox_text so the two steps can be driven
// separately (a given font file, a file that does not exist).
#ifndef ZOX_TEXT_GLYPHS_H
#define ZOX_TEXT_GLYPHS_H

#include <cstdint>
#include <string>

namespace zox_glyphs {

const int FIRST_CHAR = 32;  // the first character with a glyph list
const int CHAR_COUNT = 96;  // characters 32..127

// The font fontconfig chooses for face_name at height pixels in bold weight:
// its file, its face index in the file, and whether the weight must be made
// synthetically. A name that matches nothing gives fontconfig's default face.
// False only when fontconfig has no font at all.
bool match_font(const char* face_name, uint16_t height, std::string* file, int* index, bool* embolden);

// Compiles lists base .. base + 95, character c into list base + c - 32, each a
// single glBitmap of the glyph's 1-bit image with its origin and advance. Every
// list is compiled, empty when the font cannot be read. Returns false, with one
// line in the library log, when the font file cannot be opened or sized, or when
// some glyphs cannot be rendered. Needs a current context.
bool compile_glyph_lists(const char* file, int index, uint16_t height, bool embolden, uint32_t base);

}  // namespace zox_glyphs

#endif
