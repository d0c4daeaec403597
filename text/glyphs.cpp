// Font matching with fontconfig and glyph lists from FreeType bitmaps.
#include "text/glyphs.h"

#include <zox/foundation.h>

#include <GL/gl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <climits>
#include <cstdlib>
#include <vector>

namespace zox_glyphs {

bool match_font(const char* face_name, uint16_t height, std::string* file, int* index, bool* embolden) {
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face_name));
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, height);
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;

    bool found = false;
    FcChar8* path = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
        *file = reinterpret_cast<const char*>(path);
        int face_index = 0;
        if (FcPatternGetInteger(match, FC_INDEX, 0, &face_index) != FcResultMatch) face_index = 0;
        *index = face_index;
        // fontconfig asks for synthetic emboldening when only a lighter face exists.
        FcBool bold = FcFalse;
        *embolden = FcPatternGetBool(match, FC_EMBOLDEN, 0, &bold) == FcResultMatch && bold;
        found = true;
    }
    FcPatternDestroy(match);
    return found;
}

// Whether pixel (x, y) of a FreeType bitmap, y counted from its top row, is set.
// Grey levels are cut at half coverage; colour glyphs at half alpha.
static bool bit_at(const FT_Bitmap& bm, unsigned x, unsigned y) {
    const int pitch = bm.pitch;
    const unsigned stride = static_cast<unsigned>(pitch < 0 ? -pitch : pitch);
    // A negative pitch stores the bottom row first.
    const unsigned row = pitch < 0 ? bm.rows - 1 - y : y;
    const unsigned char* line = bm.buffer + static_cast<size_t>(row) * stride;
    switch (bm.pixel_mode) {
    case FT_PIXEL_MODE_MONO:
        return (line[x >> 3] >> (7 - (x & 7))) & 1;
    case FT_PIXEL_MODE_GRAY:
        return line[x] >= 128;
    case FT_PIXEL_MODE_BGRA:
        return line[x * 4 + 3] >= 128;
    default:
        return false;
    }
}

// glBitmap wants 1-bit rows, most significant bit first, bottom row first.
static void to_gl_bitmap(const FT_Bitmap& bm, std::vector<unsigned char>* out) {
    const unsigned row_bytes = (bm.width + 7) / 8;
    out->assign(static_cast<size_t>(row_bytes) * bm.rows, 0);
    for (unsigned y = 0; y < bm.rows; ++y) {
        unsigned char* dst = out->data() + static_cast<size_t>(bm.rows - 1 - y) * row_bytes;
        for (unsigned x = 0; x < bm.width; ++x)
            if (bit_at(bm, x, y)) dst[x >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7));
    }
}

static void compile_empty_lists(uint32_t base) {
    for (int i = 0; i < CHAR_COUNT; ++i) {
        glNewList(base + i, GL_COMPILE);
        glEndList();
    }
}

// Scalable faces take the pixel height as their em size; a bitmap-only face takes
// its strike nearest to it.
static bool set_height(FT_Face face, uint16_t height) {
    if (FT_Set_Pixel_Sizes(face, 0, height) == 0) return true;
    if (face->num_fixed_sizes <= 0) return false;
    int best = 0, best_diff = INT_MAX;
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
        const int diff = std::abs(face->available_sizes[i].height - static_cast<int>(height));
        if (diff < best_diff) best_diff = diff, best = i;
    }
    return FT_Select_Size(face, best) == 0;
}

bool compile_glyph_lists(const char* file, int index, uint16_t height, bool embolden, uint32_t base) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        zox_logger::logger.log_msg("zox_text::build_font(): FreeType cannot start");
        compile_empty_lists(base);
        return false;
    }
    FT_Face face = nullptr;
    FT_Error err = FT_New_Face(library, file, index, &face);
    if (err == 0 && !set_height(face, height)) err = -1;
    if (err != 0) {
        zox_logger::logger.log_msg("zox_text::build_font(): FreeType cannot open %s at %u pixels", file,
                                   static_cast<unsigned>(height));
        if (face) FT_Done_Face(face);
        FT_Done_FreeType(library);
        compile_empty_lists(base);
        return false;
    }

    // Pixel unpacking is applied when glBitmap is compiled, so the rows are read
    // tightly packed, most significant bit first; the caller's settings come back.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);

    int failed = 0;
    std::vector<unsigned char> bits;
    for (int i = 0; i < CHAR_COUNT; ++i) {
        const FT_ULong c = static_cast<FT_ULong>(FIRST_CHAR + i);
        FT_GlyphSlot slot = face->glyph;
        bool ok = FT_Load_Char(face, c, FT_LOAD_TARGET_MONO) == 0;
        if (ok && embolden) FT_GlyphSlot_Embolden(slot);
        if (ok && slot->format != FT_GLYPH_FORMAT_BITMAP) ok = FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0;
        glNewList(base + i, GL_COMPILE);
        if (ok) {
            const FT_Bitmap& bm = slot->bitmap;
            to_gl_bitmap(bm, &bits);
            // The origin is the pen position: bitmap_left pixels to the left edge,
            // bitmap_top rows up to the top row.
            const float xorig = static_cast<float>(-slot->bitmap_left);
            const float yorig = static_cast<float>(static_cast<int>(bm.rows) - slot->bitmap_top);
            const float advance = static_cast<float>((slot->advance.x + 32) >> 6);
            glBitmap(static_cast<GLsizei>(bm.width), static_cast<GLsizei>(bm.rows), xorig, yorig, advance, 0.0f,
                     bits.empty() ? nullptr : bits.data());
        } else {
            ++failed;
        }
        glEndList();
    }
    glPopClientAttrib();
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (failed) {
        zox_logger::logger.log_msg("zox_text::build_font(): FreeType cannot render %d glyphs of %s", failed, file);
        return false;
    }
    return true;
}

}  // namespace zox_glyphs
