// zox_text: printf-style lines drawn through one display list per character.
#include <zox/text.h>

#include <zox/foundation.h>

#include "text/glyphs.h"
#include "textures/gl_current.h"

#include <GL/gl.h>

#include <cstdarg>
#include <cstdio>
#include <string>

zox_text::zox_text() : list_base(0), size_ratio(0) {}

zox_text::zox_text(uint16_t a, uint16_t b, const char* face_name, uint16_t height) : list_base(0), size_ratio(0) {
    set_size(a, b);
    build_font(face_name, height);
}

zox_text::~zox_text() {
    if (list_base) glDeleteLists(list_base, zox_glyphs::CHAR_COUNT);
}

void zox_text::set_size(uint16_t a, uint16_t b) { size_ratio = static_cast<float>(a) / static_cast<float>(b); }

void zox_text::build_font(const char* face_name, uint16_t height) {
    if (!face_name || height == 0 || !gl_context_current("zox_text::build_font")) return;
    // A new font replaces the old one: its lists would otherwise be lost.
    if (list_base) {
        glDeleteLists(list_base, zox_glyphs::CHAR_COUNT);
        list_base = 0;
    }
    const GLuint base = glGenLists(zox_glyphs::CHAR_COUNT);
    if (base == 0) {
        zox_logger::logger.log_msg("zox_text::build_font(): glGenLists failed");
        return;
    }
    list_base = base;

    std::string file;
    int index = 0;
    bool embolden = false;
    if (!zox_glyphs::match_font(face_name, height, &file, &index, &embolden)) {
        zox_logger::logger.log_msg("zox_text::build_font(): no font matches %s", face_name);
        // The lists stay reserved and empty, so print draws nothing.
        for (int i = 0; i < zox_glyphs::CHAR_COUNT; ++i) {
            glNewList(list_base + i, GL_COMPILE);
            glEndList();
        }
        return;
    }
    zox_glyphs::compile_glyph_lists(file.c_str(), index, height, embolden, list_base);
}

void zox_text::print(float x, float y, const char* format, ...) {
    if (!format) return;
    char text[256];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) text[0] = '\0';
    if (!gl_context_current("zox_text::print")) return;

    glRasterPos3f(x, y, -1.0f);
    // Without a font the list base would reach lists the application owns.
    if (!list_base) return;
    // Only characters with a glyph list are drawn: any other code would call a
    // list outside the font's 96.
    unsigned char codes[sizeof text];
    GLsizei count = 0;
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= zox_glyphs::FIRST_CHAR && c < zox_glyphs::FIRST_CHAR + zox_glyphs::CHAR_COUNT) codes[count++] = c;
    }
    glPushAttrib(GL_LIST_BIT);
    glListBase(list_base - zox_glyphs::FIRST_CHAR);
    glCallLists(count, GL_UNSIGNED_BYTE, codes);
    glPopAttrib();
}
