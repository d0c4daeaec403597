#include "textures/image_headers.h"

#include "foundation/regular_file.h"
#include "textures/texture_loader.h"

#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// A file opened for the header checks, closed on every way out.
class header_file {
public:
    explicit header_file(const char* path) : f_(zox_files::fopen_regular(path)) {
        struct stat st;
        if (f_ && fstat(fileno(f_), &st) == 0 && S_ISREG(st.st_mode))
            size_ = uint64_t(st.st_size);
        else if (f_) {
            std::fclose(f_);
            f_ = nullptr;
        }
    }
    ~header_file() {
        if (f_) std::fclose(f_);
    }
    header_file(const header_file&) = delete;
    header_file& operator=(const header_file&) = delete;

    bool open() const { return f_ != nullptr; }
    uint64_t size() const { return size_; }

    bool read(void* dst, size_t n) { return std::fread(dst, 1, n, f_) == n; }
    bool seek(uint64_t pos) {
        return pos <= size_ && pos <= uint64_t(LONG_MAX) && std::fseek(f_, long(pos), SEEK_SET) == 0;
    }
    uint64_t tell() const {
        const long p = std::ftell(f_);
        return p < 0 ? 0 : uint64_t(p);
    }
    int byte() { return std::fgetc(f_); }

private:
    std::FILE* f_;
    uint64_t size_ = 0;
};

uint32_t le16(const unsigned char* p) { return p[0] | uint32_t(p[1]) << 8; }
uint32_t le32(const unsigned char* p) { return le16(p) | le16(p + 2) << 16; }
uint32_t be16(const unsigned char* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const unsigned char* p) { return be16(p) << 16 | be16(p + 2); }

bool side_ok(int64_t v) { return v >= 1 && v <= ZOX_IMAGE_MAX_SIDE; }

// A picture of 2^25 pixels or more (128 MB as RGBA, several times that on its
// way to OpenGL) must come from a file of at least a 64th of its RGBA bytes:
// deflate, JPEG and LZW can pack a flat picture a thousandfold, so that a file
// of a few hundred kilobytes would otherwise cost gigabytes. Photographs and
// other real pictures that large are packed far less.
constexpr uint64_t LARGE_PICTURE_PIXELS = uint64_t(1) << 25;
constexpr uint64_t PACKING_FACTOR = 64;

bool packing_ok(uint64_t width, uint64_t height, uint64_t file_size) {
    const uint64_t pixels = width * height;
    return pixels < LARGE_PICTURE_PIXELS || file_size * PACKING_FACTOR >= pixels * 4;
}

}  // namespace

bool bmp_header_ok(const char* path) {
    header_file f(path);
    unsigned char h[54];
    if (!f.open() || f.size() < 26 || !f.read(h, 26)) return false;
    if (h[0] != 'B' || h[1] != 'M') return false;
    const uint32_t info_size = le32(h + 14);
    // The decoder skips the rest of the info header byte by byte.
    if (info_size > f.size() - 14) return false;
    int64_t width, height;
    unsigned depth;
    uint32_t colors = 0, compression = 0;
    if (info_size < 40) {
        width = le16(h + 18);
        height = le16(h + 20);
        depth = le16(h + 24);
    } else {
        if (f.size() < 54 || !f.read(h + 26, 28)) return false;
        width = int32_t(le32(h + 18));
        height = int32_t(le32(h + 22));  // negative: rows stored top-down
        if (height < 0) height = -height;
        depth = le16(h + 28);
        compression = le32(h + 30);
        colors = le32(h + 46);
    }
    // The palette goes into a table of 256 entries, one byte read per entry.
    if (colors > 256) return false;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return false;
    if (!side_ok(width) || !side_ok(height)) return false;
    if (!packing_ok(uint64_t(width), uint64_t(height), f.size())) return false;
    // Rows stored as they are (no run-length coding) must all be in the file:
    // the decoder reads past its end as bytes of 255, and fills a picture of up
    // to 16384 x 16384 from a header alone. Run-length rows can end the picture
    // early, so only their header is checked.
    if (compression == 1 || compression == 2) return true;
    const uint64_t offset = le32(h + 10);  // of the rows; 0 = right after the info header
    const uint64_t start = offset ? offset : 14 + uint64_t(info_size);
    const uint64_t row_bytes = (uint64_t(width) * depth + 31) / 32 * 4;
    const uint64_t last_row = (uint64_t(width) * depth + 7) / 8;
    return f.size() >= start + row_bytes * uint64_t(height - 1) + last_row;
}

bool png_header_ok(const char* path) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    header_file f(path);
    unsigned char b[8 + 8 + 13];
    if (!f.open() || !f.read(b, sizeof b) || std::memcmp(b, signature, 8) != 0) return false;
    if (be32(b + 8) != 13 || std::memcmp(b + 12, "IHDR", 4) != 0) return false;
    if (!side_ok(be32(b + 16)) || !side_ok(be32(b + 20))) return false;
    if (!packing_ok(be32(b + 16), be32(b + 20), f.size())) return false;
    // Every chunk (length, type, data, CRC) must lie inside the file: the decoder
    // allocates some chunks by their length before reading them.
    uint64_t pos = 8;
    while (pos + 12 <= f.size()) {
        unsigned char c[8];
        if (!f.seek(pos) || !f.read(c, 8)) return false;
        const uint64_t length = be32(c);
        if (length > 0x7FFFFFFFu || length + 12 > f.size() - pos) return false;
        if (std::memcmp(c + 4, "IEND", 4) == 0) return true;
        pos += length + 12;
    }
    // Ends without IEND: the decoder reports that itself.
    return pos == f.size();
}

bool jpeg_header_ok(const char* path) {
    header_file f(path);
    unsigned char b[2];
    if (!f.open() || !f.read(b, 2) || b[0] != 0xFF || b[1] != 0xD8) return false;
    for (;;) {
        int c = f.byte();
        while (c >= 0 && c != 0xFF) c = f.byte();  // stray bytes, passed over as the decoder does
        while (c == 0xFF) c = f.byte();            // fill bytes
        if (c < 0) return false;
        const int marker = c;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        if (marker == 0xD9 || marker == 0xDA) return false;                  // no frame before the scan
        unsigned char len[2];
        if (!f.read(len, 2)) return false;
        const uint32_t length = be16(len);
        if (length < 2) return false;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            unsigned char s[5];  // precision, height, width
            if (length < 7 || !f.read(s, 5)) return false;
            return side_ok(be16(s + 1)) && side_ok(be16(s + 3)) && packing_ok(be16(s + 3), be16(s + 1), f.size());
        }
        if (!f.seek(f.tell() + length - 2)) return false;
    }
}

bool gif_header_ok(const char* path, int* width, int* height) {
    *width = *height = 0;
    header_file f(path);
    unsigned char h[13];
    if (!f.open() || !f.read(h, 13) || std::memcmp(h, "GIF", 3) != 0) return false;
    const uint32_t screen_w = le16(h + 6), screen_h = le16(h + 8);
    if (screen_w > uint32_t(ZOX_IMAGE_MAX_SIDE) || screen_h > uint32_t(ZOX_IMAGE_MAX_SIDE)) return false;
    if (h[10] & 0x80 && !f.seek(13 + 3 * (uint64_t(2) << (h[10] & 7)))) return false;
    for (;;) {
        const int c = f.byte();
        if (c < 0) return false;
        if (c == 0x2C) {
            unsigned char d[9];
            if (!f.read(d, 9)) return false;
            const uint32_t left = le16(d), top = le16(d + 2), fw = le16(d + 4), fh = le16(d + 6);
            // The screen grows to hold a frame that reaches past it.
            const uint32_t out_w = screen_w > left + fw ? screen_w : left + fw;
            const uint32_t out_h = screen_h > top + fh ? screen_h : top + fh;
            *width = int(out_w);
            *height = int(out_h);
            return side_ok(fw) && side_ok(fh) && side_ok(out_w) && side_ok(out_h) && packing_ok(out_w, out_h, f.size());
        }
        if (c != 0x21) continue;         // the decoder refuses anything else itself
        if (f.byte() < 0) return false;  // extension label
        for (;;) {                       // data sub-blocks up to the empty one
            const int n = f.byte();
            if (n < 0) return false;
            if (n == 0) break;
            if (!f.seek(f.tell() + uint64_t(n))) return false;
        }
    }
}
