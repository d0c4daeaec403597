// GIF files written with giflib's encoder, independently of the reader.
#ifndef ZOX_TEST_GIF_REF_H
#define ZOX_TEST_GIF_REF_H

#include <gif_lib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gif_ref {

struct rgb {
    uint8_t r, g, b;
};

struct frame {
    int left = 0, top = 0, width = 1, height = 1;
    bool interlaced = false;
    std::vector<rgb> local_table;  // empty: none
    int transparent = -1;          // a graphic control extension before it when >= 0
    std::vector<uint8_t> indices;  // width x height, top row first, in picture order
    std::vector<int> stored_rows;  // picture rows in the order written; empty: the
                                   // format's order (interlaced or not)
};

struct file {
    int screen_width = 1, screen_height = 1;
    std::vector<rgb> global_table;  // empty: none
    std::vector<frame> frames;
};

namespace detail {

inline int append(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

// A table of 2, 4, ..., 256 entries (giflib's sizes), padded with black.
inline ColorMapObject* make_table(const std::vector<rgb>& colours) {
    if (colours.empty()) return nullptr;
    int size = 2;
    while (size < int(colours.size())) size *= 2;
    std::vector<GifColorType> c(size_t(size), GifColorType{0, 0, 0});
    for (size_t i = 0; i < colours.size(); ++i) c[i] = {colours[i].r, colours[i].g, colours[i].b};
    return GifMakeMapObject(size, c.data());
}

}  // namespace detail

// The encoded bytes; empty when giflib refuses. An interlaced frame's rows are
// handed to the encoder in the order the format stores them.
inline std::vector<uint8_t> write(const file& f) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, detail::append, &error);
    if (!gif) return {};
    EGifSetGifVersion(gif, true);
    bool ok = true;
    ColorMapObject* global = detail::make_table(f.global_table);
    ok = EGifPutScreenDesc(gif, f.screen_width, f.screen_height, 8, 0, global) == GIF_OK;
    GifFreeMapObject(global);
    for (const frame& fr : f.frames) {
        if (!ok) break;
        if (fr.transparent >= 0) {
            GraphicsControlBlock gcb{};
            gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
            gcb.TransparentColor = fr.transparent;
            GifByteType ext[4];
            const size_t n = EGifGCBToExtension(&gcb, ext);
            ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext) == GIF_OK;
        }
        ColorMapObject* local = detail::make_table(fr.local_table);
        ok = ok && EGifPutImageDesc(gif, fr.left, fr.top, fr.width, fr.height, fr.interlaced, local) == GIF_OK;
        GifFreeMapObject(local);
        std::vector<int> rows = fr.stored_rows;
        if (rows.empty() && fr.interlaced) {
            const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < fr.height; y += step[pass]) rows.push_back(y);
        } else if (rows.empty()) {
            for (int y = 0; y < fr.height; ++y) rows.push_back(y);
        }
        for (int y : rows) {
            if (!ok) break;
            std::vector<GifPixelType> line(fr.indices.begin() + size_t(y) * fr.width,
                                           fr.indices.begin() + size_t(y + 1) * fr.width);
            ok = EGifPutLine(gif, line.data(), fr.width) == GIF_OK;
        }
    }
    if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    return ok ? out : std::vector<uint8_t>();
}

}  // namespace gif_ref

#endif
