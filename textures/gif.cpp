// The GIF reader: the first frame through giflib, placed on the logical screen,
// as RGBA rows bottom-up. Records are read only up to that frame, so the frames
// after it cost nothing.
#include "textures/texture_loader.h"

#include "foundation/log_sink.h"
#include "foundation/regular_file.h"
#include "textures/image_headers.h"

#include <gif_lib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

struct gif_closer {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
typedef std::unique_ptr<GifFileType, gif_closer> gif_ptr;

unsigned char* refuse(const char* why) {
    zox_log::progress_failure("%s", why);
    return nullptr;
}

// Reads records up to the first image descriptor, keeping the transparent
// index of the last graphic control extension before it (-1 for none). False
// when the file ends or breaks before an image.
bool find_first_frame(GifFileType* gif, int* transparent) {
    *transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK) return false;
        if (type == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(gif) == GIF_OK;
        if (type != EXTENSION_RECORD_TYPE) return false;  // the trailer: no image
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
        if (code == GRAPHICS_EXT_FUNC_CODE) {
            GraphicsControlBlock gcb;
            // One that giflib cannot read (a block not of 4 bytes) gives none.
            *transparent = block && DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK ? gcb.TransparentColor
                                                                                            : NO_TRANSPARENT_COLOR;
        }
        while (block)
            if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    }
}

// Screen row of each frame row in file order: interlaced frames store every
// 8th row from 0, every 8th from 4, every 4th from 2, then every 2nd from 1.
class row_order {
public:
    row_order(int height, bool interlaced) : height_(height), interlaced_(interlaced) {}
    int next() {
        if (!interlaced_) return row_++;
        static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        while (pass_ < 4 && row_ >= height_) {
            if (++pass_ < 4) row_ = start[pass_];
        }
        const int r = row_;
        if (pass_ < 4) row_ += step[pass_];
        return r;
    }

private:
    int height_;
    bool interlaced_;
    int pass_ = 0, row_ = 0;
};

}  // namespace

unsigned char* load_gif_rgba(const char* path, int* width, int* height) {
    if (!path) return refuse("No filename given.\n");
    if (!gif_header_ok(path, width, height)) {
        *width = *height = 0;
        return refuse("Fail to load in image\n");
    }
    int error = 0;
    // giflib takes the descriptor: it closes it with the file, or at once when
    // the open fails.
    const int fd = zox_files::open_regular(path);
    gif_ptr gif(fd >= 0 ? DGifOpenFileHandle(fd, &error) : nullptr);
    int transparent;
    if (!gif || !find_first_frame(gif.get(), &transparent)) return refuse("Fail to load in image\n");

    // The first frame on the logical screen, which grows to hold a frame that
    // reaches past it (as encoders that write a screen of 0 x 0 need).
    const GifImageDesc& frame = gif->Image;
    const long left = frame.Left, top = frame.Top, fw = frame.Width, fh = frame.Height;
    const long w = gif->SWidth > left + fw ? gif->SWidth : left + fw;
    const long h = gif->SHeight > top + fh ? gif->SHeight : top + fh;
    *width = int(w);
    *height = int(h);
    if (fw < 1 || fh < 1 || w > ZOX_IMAGE_MAX_SIDE || h > ZOX_IMAGE_MAX_SIDE) return refuse("Fail to load in image\n");
    const ColorMapObject* table = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!table || !table->Colors) return refuse("The image is not in RGB\n");  // indices name no colours

    // Every colour the frame can name: the table's, an index past its end
    // opaque black as in a TGA's colour map, the transparent index clear.
    unsigned char colours[256][4];
    for (int i = 0; i < 256; ++i) {
        unsigned char* c = colours[i];
        if (i == transparent) {
            std::memset(c, 0, 4);
        } else if (i < table->ColorCount) {
            const GifColorType& t = table->Colors[i];
            c[0] = t.Red;
            c[1] = t.Green;
            c[2] = t.Blue;
            c[3] = 255;
        } else {
            c[0] = c[1] = c[2] = 0;
            c[3] = 255;
        }
    }

    // The screen outside the frame is clear.
    const size_t row_bytes = size_t(w) * 4;
    unsigned char* rgba = static_cast<unsigned char*>(std::calloc(size_t(h), row_bytes));
    std::unique_ptr<GifPixelType[]> line(new (std::nothrow) GifPixelType[size_t(fw)]);
    if (!rgba || !line) {
        std::free(rgba);
        return refuse("Fail to load in image\n");
    }
    row_order order(int(fh), frame.Interlace);
    for (long k = 0; k < fh; ++k) {
        // A frame that ends before its last pixel is not loaded.
        if (DGifGetLine(gif.get(), line.get(), int(fw)) != GIF_OK) {
            std::free(rgba);
            return refuse("Fail to load in image\n");
        }
        const long y = top + order.next();  // the passes give each row once
        unsigned char* dst = rgba + row_bytes * size_t(h - 1 - y) + size_t(left) * 4;
        for (long x = 0; x < fw; ++x, dst += 4) std::memcpy(dst, colours[line[x]], 4);
    }
    return rgba;
}
