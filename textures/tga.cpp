// The TGA reader: every image type (colour-mapped, true-colour, greyscale, raw
// and run-length encoded), the four pixel orders, premultiplied alpha. The file is
// read in large blocks and decoded from memory; a file that ends early gives the
// same pixels as one read byte by byte would (missing bytes read as 0, a missing
// packet header as 1).
#include <zox/textures.h>

#include "foundation/regular_file.h"
#include "textures/texture_loader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

int tga_last_error = 0;

namespace {

// A file whose picture takes SHORT_FILE_CHECKED_OUTPUT bytes or more and that
// holds less than 1 / SHORT_FILE_FACTOR of the pixel data its header declares
// is refused.
constexpr uint64_t SHORT_FILE_FACTOR = 64;
constexpr uint64_t SHORT_FILE_CHECKED_OUTPUT = uint64_t(4) << 20;

enum tga_error {
    TGA_BAD_HEADER = 1,
    TGA_CANNOT_OPEN = 2,
    TGA_BAD_FORMAT = 3,
    TGA_EOF = 4,
    TGA_NO_DATA = 5,
    TGA_GREY_COLORMAP = 6,
    TGA_BAD_ENTRY_SIZE = 7,
    TGA_BAD_COLORMAP = 8,
    TGA_UNKNOWN_TYPE = 10,
    TGA_ZERO_SIZE = 11,
    TGA_TOO_LARGE = 12,
};

const char* const error_texts[] = {
    "no error",
    "bad image header",
    "cannot open file",
    "bad format argument",
    "unexpected end-of-file",
    "image contains no data",
    "found colormap for a grayscale image",
    "unsupported colormap entry size",
    "bad colormap",
    "cannot read from file",
    "unknown image type",
    "image has size 0 width or height (or both)",
    "image too large",
};

// Reads a file through one large buffer. Bytes past the end (or after a read
// error) are missing; the caller decides what a missing byte means.
class buffered_fd {
public:
    static constexpr size_t BLOCK = size_t(1) << 20;

    ~buffered_fd() {
        if (fd_ >= 0) close(fd_);
    }

    bool open(const char* path) {
        // Only a regular file: a FIFO would block, a device never end.
        fd_ = zox_files::open_regular(path);
        if (fd_ < 0) return false;
        // A small file needs no megabyte of buffer.
        struct stat st;
        size_t cap = BLOCK;
        if (fstat(fd_, &st) == 0) size_ = uint64_t(st.st_size);
        if (size_ < BLOCK) cap = size_ < 4096 ? 4096 : size_t(size_) + 1;
        buf_.reset(new (std::nothrow) unsigned char[cap]);
        cap_ = buf_ ? cap : 0;
        return true;
    }
    bool has_buffer() const { return cap_ != 0; }
    uint64_t size() const { return size_; }
    // Bytes read from the file so far (taken or skipped).
    uint64_t consumed() const { return offset_ - (len_ - pos_); }
    bool failed() const { return failed_; }

    // Up to n bytes (n <= BLOCK) in one piece; *got says how many there are, fewer
    // than n only at the end of the file.
    const unsigned char* take(size_t n, size_t* got) {
        if (len_ - pos_ < n) fill(n);
        const size_t have = len_ - pos_ < n ? len_ - pos_ : n;
        const unsigned char* p = buf_.get() + pos_;
        pos_ += have;
        *got = have;
        return p;
    }

    // One byte, or -1 when it is missing.
    int next() {
        if (pos_ == len_ && !fill(1)) return -1;
        return buf_[pos_++];
    }

    // Consumes n bytes (fewer when the file ends first).
    void skip(size_t n) {
        while (n > 0) {
            size_t got;
            take(n < cap_ ? n : cap_, &got);
            if (got == 0) return;
            n -= got;
        }
    }

private:
    // Makes at least `want` bytes available from pos_ when the file has them.
    bool fill(size_t want) {
        if (want > cap_) want = cap_;
        if (pos_ > 0) {
            std::memmove(buf_.get(), buf_.get() + pos_, len_ - pos_);
            len_ -= pos_;
            pos_ = 0;
        }
        while (len_ < want && !at_end_) {
            const ssize_t r = ::read(fd_, buf_.get() + len_, cap_ - len_);
            if (r > 0) {
                len_ += size_t(r);
                offset_ += uint64_t(r);
            } else if (r < 0 && errno == EINTR) {
                continue;
            } else {
                if (r < 0) failed_ = true;
                at_end_ = true;
            }
        }
        return len_ > 0;
    }

    int fd_ = -1;
    std::unique_ptr<unsigned char[]> buf_;
    size_t cap_ = 0, pos_ = 0, len_ = 0;
    uint64_t size_ = 0, offset_ = 0;
    bool at_end_ = false, failed_ = false;
};

struct tga_header {
    unsigned id_length, colormap_type, image_type;
    unsigned first_entry, colormap_length, entry_size;
    unsigned width, height, depth, descriptor;
};

unsigned le16(const unsigned char* p) { return p[0] | unsigned(p[1]) << 8; }

tga_header parse_header(const unsigned char* h) {
    tga_header t;
    t.id_length = h[0];
    t.colormap_type = h[1];
    t.image_type = h[2];
    t.first_entry = le16(h + 3);
    t.colormap_length = le16(h + 5);
    t.entry_size = h[7];
    t.width = le16(h + 12);
    t.height = le16(h + 14);
    t.depth = h[16];
    t.descriptor = h[17];
    return t;
}

// Premultiplication by alpha, trunc((c * k) * (a * k) * 255) with k the single
// precision 1/255 and double arithmetic, as one table: premul[a][c].
struct premul_table {
    unsigned char v[256][256];
    bool opaque_is_identity;  // a = 255 leaves every colour as it is
    bool is_mul255;           // every entry is c * a / 255 rounded down
    premul_table();
};

// c * a / 255 rounded down, which is what the premultiplication formula gives
// for every pair of bytes (checked when the table is built).
inline unsigned mul255(unsigned c, unsigned a) {
    const unsigned x = c * a;
    return (x + 1 + (x >> 8)) >> 8;
}

premul_table::premul_table() {
    const double k = double(1.0f / 255.0f);
    opaque_is_identity = is_mul255 = true;
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned c = 0; c < 256; ++c) {
            v[a][c] = static_cast<unsigned char>((c * k) * (a * k) * 255.0);
            if (a == 255 && v[a][c] != c) opaque_is_identity = false;
            if (v[a][c] != mul255(c, a)) is_mul255 = false;
        }
}

const premul_table& premul() {
    static const premul_table table;
    return table;
}

// Final colours are packed R | G << 8 | B << 16 | A << 24.
uint32_t pack(unsigned r, unsigned g, unsigned b, unsigned a) { return r | g << 8 | b << 16 | uint32_t(a) << 24; }

uint32_t premultiplied(unsigned r, unsigned g, unsigned b, unsigned a) {
    const premul_table& t = premul();
    if (a == 255 && t.opaque_is_identity) return pack(r, g, b, a);
    return pack(t.v[a][r], t.v[a][g], t.v[a][b], a);
}

// A 5-bit component scaled by the single-precision 8.2258 and truncated, so
// full scale gives 254.
unsigned scale5(unsigned c) { return static_cast<unsigned>(static_cast<float>(c) * 8.2258f); }

// Decodes one pixel value (or colour-map entry) by its depth into a final,
// premultiplied colour.
uint32_t decode_colour(uint32_t v, unsigned depth, unsigned alpha_bits) {
    unsigned r, g, b, a;
    if (depth == 15 || depth == 16) {
        // 5-5-5 with the top bit an attribute bit, not alpha: the pixel is
        // opaque whatever the descriptor's alpha-bit count says.
        r = scale5((v >> 10) & 31);
        g = scale5((v >> 5) & 31);
        b = scale5(v & 31);
        a = 255;
    } else {
        b = v & 255;
        g = (v >> 8) & 255;
        r = (v >> 16) & 255;
        a = v >> 24;
        if (depth == 24 || (depth == 32 && alpha_bits == 0)) a = 255;
    }
    return premultiplied(r, g, b, a);
}

enum class pixel_kind { bgr24, bgra32, bgrx32, grey8, grey_alpha16, mapped, other };

// Turns the pixel values of one image into final colours.
struct pixel_decoder {
    pixel_kind kind;
    unsigned bytes;  // bytes per pixel value in the file, at least 1
    unsigned depth;  // decode depth when kind is other
    unsigned alpha_bits;
    const uint32_t* map;  // colour-map entries already decoded, when kind is mapped
    unsigned map_first, map_length;

    uint32_t colour(uint32_t v) const {
        switch (kind) {
        case pixel_kind::grey8:
            return pack(v & 255, v & 255, v & 255, 255);
        case pixel_kind::grey_alpha16: {
            const unsigned grey = v & 255, a = alpha_bits ? (v >> 8) & 255 : 255;
            return premultiplied(grey, grey, grey, a);
        }
        case pixel_kind::mapped:
            // Indices count from the first entry index; outside the map a pixel
            // is black and opaque.
            if (v < map_first || v - map_first >= map_length) return pack(0, 0, 0, 255);
            return map[v - map_first];
        default:
            return decode_colour(v, depth, alpha_bits);
        }
    }
};

// Little-endian value of one pixel; bytes past the fourth do not fit and are
// ignored.
uint32_t value_at(const unsigned char* p, unsigned bytes) {
    switch (bytes) {
    case 1:
        return p[0];
    case 2:
        return p[0] | uint32_t(p[1]) << 8;
    case 3:
        return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    default:
        return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
}

// Places pixels of the file order into the bottom-up output, one row at a time.
class pixel_sink {
public:
    pixel_sink(unsigned char* out, unsigned w, unsigned h, int comps, unsigned descriptor)
        : out_(out), w_(w), h_(h), c_(comps), right_to_left_(descriptor & 0x10), top_down_(descriptor & 0x20) {}

    // Start of file row r in the output and the step between its pixels.
    unsigned char* row(unsigned r, ptrdiff_t* step) const {
        const size_t y = top_down_ ? h_ - 1 - r : r;
        unsigned char* base = out_ + size_t(c_) * w_ * y;
        if (right_to_left_) {
            *step = -c_;
            return base + size_t(c_) * (w_ - 1);
        }
        *step = c_;
        return base;
    }

    void store(unsigned char* dst, uint32_t colour) const {
        dst[0] = colour & 255;
        dst[1] = (colour >> 8) & 255;
        dst[2] = (colour >> 16) & 255;
        if (c_ == 4) dst[3] = colour >> 24;
    }

    // Pixels i .. i + n - 1 of the file order, all one colour.
    void fill(size_t i, size_t n, uint32_t colour) const {
        while (n > 0) {
            const unsigned r = unsigned(i / w_), x = unsigned(i % w_);
            ptrdiff_t step;
            unsigned char* dst = row(r, &step) + step * ptrdiff_t(x);
            const size_t run = n < w_ - x ? n : w_ - x;
            for (size_t k = 0; k < run; ++k, dst += step) store(dst, colour);
            i += run;
            n -= run;
        }
    }

    unsigned width() const { return w_; }
    unsigned height() const { return h_; }
    int comps() const { return c_; }

private:
    unsigned char* out_;
    unsigned w_, h_;
    int c_;
    bool right_to_left_, top_down_;
};

// One row of raw 24- or 32-bit pixels, the common case, without the general
// decode. BYTES is 3 (B, G, R) or 4 (B, G, R, A); without ALPHA the fourth byte
// is dropped and the pixel is opaque. DIR is +1 for rows stored left to right,
// -1 for right to left; fixed steps let the compiler vectorise the loop.
template <int C, int BYTES, bool ALPHA, int DIR>
void convert_row(const unsigned char* __restrict src, unsigned n, unsigned char* __restrict dst) {
    for (unsigned x = 0; x < n; ++x, src += BYTES, dst += DIR * C) {
        const unsigned b = src[0], g = src[1], r = src[2];
        if (ALPHA) {
            const unsigned a = src[3];
            dst[0] = static_cast<unsigned char>(mul255(r, a));
            dst[1] = static_cast<unsigned char>(mul255(g, a));
            dst[2] = static_cast<unsigned char>(mul255(b, a));
            if (C == 4) dst[3] = static_cast<unsigned char>(a);
        } else {
            dst[0] = static_cast<unsigned char>(r);
            dst[1] = static_cast<unsigned char>(g);
            dst[2] = static_cast<unsigned char>(b);
            if (C == 4) dst[3] = 255;
        }
    }
}

#if defined(__SSE2__)
// Four B, G, R, A pixels at a time: each colour times its alpha, divided by 255
// as mul255 does, then reordered to R, G, B, A. DIR -1 stores them reversed.
template <int DIR>
unsigned premultiply_sse2(const unsigned char* src, unsigned n, unsigned char* dst) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    const __m128i keep_colour = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i alpha_255 = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
    unsigned x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
        __m128i halves[2] = {_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)};
        for (__m128i& h : halves) {
            // Multiplier per lane: the pixel's alpha for B, G, R and 255 for A,
            // which leaves A as it is.
            __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(h, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
            a = _mm_or_si128(_mm_and_si128(a, keep_colour), alpha_255);
            const __m128i p = _mm_mullo_epi16(h, a);
            h = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(p, one), _mm_srli_epi16(p, 8)), 8);
            h = _mm_shufflehi_epi16(_mm_shufflelo_epi16(h, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
        }
        __m128i out = _mm_packus_epi16(halves[0], halves[1]);
        if (DIR > 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), out);
        } else {
            out = _mm_shuffle_epi32(out, _MM_SHUFFLE(0, 1, 2, 3));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst - 4 * x - 12), out);
        }
    }
    return x;
}
#endif

template <int BYTES, bool ALPHA>
void convert_row(int comps, const unsigned char* src, unsigned n, unsigned char* dst, ptrdiff_t step) {
#if defined(__SSE2__)
    if (ALPHA && BYTES == 4 && comps == 4) {
        const unsigned done = step > 0 ? premultiply_sse2<1>(src, n, dst) : premultiply_sse2<-1>(src, n, dst);
        src += 4 * done;
        dst += step * ptrdiff_t(done);
        n -= done;
    }
#endif
    if (comps == 4) {
        if (step > 0)
            convert_row<4, BYTES, ALPHA, 1>(src, n, dst);
        else
            convert_row<4, BYTES, ALPHA, -1>(src, n, dst);
    } else {
        if (step > 0)
            convert_row<3, BYTES, ALPHA, 1>(src, n, dst);
        else
            convert_row<3, BYTES, ALPHA, -1>(src, n, dst);
    }
}

bool fast_row(const pixel_decoder& d, int comps, const unsigned char* src, unsigned n, unsigned char* dst,
              ptrdiff_t step) {
    const premul_table& t = premul();
    switch (d.kind) {
    case pixel_kind::bgr24:
        if (!t.opaque_is_identity) return false;
        convert_row<3, false>(comps, src, n, dst, step);
        return true;
    case pixel_kind::bgrx32:
        if (!t.opaque_is_identity) return false;
        convert_row<4, false>(comps, src, n, dst, step);
        return true;
    case pixel_kind::bgra32:
        if (!t.is_mul255) return false;
        convert_row<4, true>(comps, src, n, dst, step);
        return true;
    default:
        return false;
    }
}

void decode_raw(buffered_fd& in, const pixel_decoder& d, const pixel_sink& sink) {
    const unsigned w = sink.width(), h = sink.height();
    const size_t row_bytes = size_t(d.bytes) * w;
    for (unsigned r = 0; r < h; ++r) {
        size_t got;
        const unsigned char* src = in.take(row_bytes, &got);
        const unsigned whole = unsigned(got / d.bytes);
        ptrdiff_t step;
        unsigned char* dst = sink.row(r, &step);
        if (!fast_row(d, sink.comps(), src, whole, dst, step)) {
            for (unsigned x = 0; x < whole; ++x, src += d.bytes, dst += step)
                sink.store(dst, d.colour(value_at(src, d.bytes)));
        }
        if (whole < w) {
            // The file ended: a pixel cut short and every later one read as 0.
            const size_t i = size_t(r) * w + whole;
            sink.fill(i, size_t(w) * h - i, d.colour(0));
            return;
        }
    }
}

void decode_rle(buffered_fd& in, const pixel_decoder& d, const pixel_sink& sink) {
    const unsigned w = sink.width();
    const size_t total = size_t(w) * sink.height();
    size_t i = 0;
    while (i < total) {
        const int header = in.next();
        if (header < 0) {
            // From here every packet header reads as 1 and every value as 0.
            sink.fill(i, total - i, d.colour(0));
            return;
        }
        size_t n = size_t(header & 0x7F) + 1;
        if (n > total - i) n = total - i;  // a packet never runs past the last pixel
        if (header & 0x80) {
            size_t got;
            const unsigned char* src = in.take(d.bytes, &got);
            sink.fill(i, n, d.colour(got == d.bytes ? value_at(src, d.bytes) : 0));
            i += n;
            continue;
        }
        while (n > 0) {
            const unsigned r = unsigned(i / w), x = unsigned(i % w);
            const unsigned run = unsigned(n < size_t(w - x) ? n : size_t(w - x));
            size_t got;
            const unsigned char* src = in.take(size_t(d.bytes) * run, &got);
            const unsigned whole = unsigned(got / d.bytes);
            ptrdiff_t step;
            unsigned char* dst = sink.row(r, &step) + step * ptrdiff_t(x);
            if (!fast_row(d, sink.comps(), src, whole, dst, step)) {
                for (unsigned k = 0; k < whole; ++k, src += d.bytes, dst += step)
                    sink.store(dst, d.colour(value_at(src, d.bytes)));
            }
            if (whole < run) {
                sink.fill(i + whole, total - i - whole, d.colour(0));
                return;
            }
            i += run;
            n -= run;
        }
    }
}

// The output buffer, from the C allocator as the caller frees it. A large one
// is aligned to 2 MB and offered transparent huge pages: filling 64 MB through
// 4 KB page faults costs as much as decoding it.
unsigned char* allocate_output(size_t size) {
    constexpr size_t HUGE_PAGE = size_t(2) << 20;
    if (size < 4 * HUGE_PAGE) return static_cast<unsigned char*>(std::malloc(size));
    void* p = nullptr;
    if (posix_memalign(&p, HUGE_PAGE, size) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(p, size & ~(HUGE_PAGE - 1), MADV_HUGEPAGE);
#endif
    return static_cast<unsigned char*>(p);
}

unsigned char* fail(int code) {
    tga_last_error = code;
    return nullptr;
}

}  // namespace

const char* tga_error_text(int code) {
    if (code < 0 || code >= int(sizeof error_texts / sizeof error_texts[0])) return "unknown error";
    return error_texts[code];
}

unsigned char* load_tga(const char* path, int components, int* width, int* height) {
    if (components != 3 && components != 4) return fail(TGA_BAD_FORMAT);
    // The size has nowhere to go: the picture could not be used.
    if (!width || !height) return fail(TGA_BAD_FORMAT);
    buffered_fd in;
    if (!path || !in.open(path)) return fail(TGA_CANNOT_OPEN);
    if (!in.has_buffer()) return fail(TGA_TOO_LARGE);

    size_t got;
    const unsigned char* raw = in.take(18, &got);
    if (got < 18) return fail(TGA_BAD_HEADER);
    const tga_header t = parse_header(raw);

    if (t.width == 0 || t.height == 0) return fail(TGA_ZERO_SIZE);
    if (t.width > ZOX_IMAGE_MAX_SIDE || t.height > ZOX_IMAGE_MAX_SIDE) return fail(TGA_TOO_LARGE);
    const unsigned alpha_bits = t.descriptor & 0x0F;

    if (t.id_length) {
        in.skip(t.id_length);
        if (in.failed()) return fail(TGA_EOF);
    }
    if (t.image_type == 0) return fail(TGA_NO_DATA);

    const bool greyscale = t.image_type == 3 || t.image_type == 11;
    // Only a colour-mapped image reads its pixels through the map; a true-colour
    // image may carry one too, which says nothing about its pixels, and passes
    // over it.
    const bool mapped = t.image_type == 1 || t.image_type == 9;
    if (mapped && !t.colormap_type) return fail(TGA_BAD_HEADER);
    std::unique_ptr<uint32_t[]> map;
    if (t.colormap_type) {
        if (greyscale) return fail(TGA_GREY_COLORMAP);
        if (t.entry_size != 15 && t.entry_size != 16 && t.entry_size != 24 && t.entry_size != 32)
            return fail(TGA_BAD_ENTRY_SIZE);
        const unsigned entry_bytes = (t.entry_size + 7) / 8;
        if (mapped) {
            map.reset(new (std::nothrow) uint32_t[t.colormap_length ? t.colormap_length : 1]);
            if (!map) return fail(TGA_TOO_LARGE);
        }
        for (unsigned e = 0; e < t.colormap_length; ++e) {
            const unsigned char* p = in.take(entry_bytes, &got);
            if (got < entry_bytes) return fail(TGA_BAD_COLORMAP);
            if (mapped) map[e] = decode_colour(value_at(p, entry_bytes), t.entry_size, alpha_bits);
        }
    }

    const bool rle = t.image_type >= 9 && t.image_type <= 11;
    if (!(t.image_type >= 1 && t.image_type <= 3) && !rle) return fail(TGA_UNKNOWN_TYPE);

    pixel_decoder d;
    d.bytes = t.depth ? (t.depth + 7) / 8 : 1;
    d.depth = mapped ? t.entry_size : t.depth;
    d.alpha_bits = alpha_bits;
    d.map = map.get();
    d.map_first = t.first_entry;
    d.map_length = t.colormap_length;
    if (mapped)
        d.kind = pixel_kind::mapped;
    else if (greyscale && d.bytes == 1)
        d.kind = pixel_kind::grey8;
    else if (greyscale && d.bytes == 2)
        d.kind = pixel_kind::grey_alpha16;
    else if (t.depth == 24)
        d.kind = pixel_kind::bgr24;
    else if (t.depth == 32)
        d.kind = alpha_bits ? pixel_kind::bgra32 : pixel_kind::bgrx32;
    else
        d.kind = pixel_kind::other;

    // A large picture from a file far shorter than its header says (less than
    // a 64th of its pixel data, or of the least that run-length packets can
    // code it in) would cost up to a gigabyte for a few bytes: it is refused as
    // cut short before anything is allocated. Smaller pictures, and files
    // merely cut short, still load with the missing pixels as 0.
    const uint64_t pixels = uint64_t(t.width) * t.height;
    const uint64_t claimed = rle ? (pixels + 127) / 128 * (1 + uint64_t(d.bytes)) : pixels * d.bytes;
    if (pixels * 4 >= SHORT_FILE_CHECKED_OUTPUT && (in.size() - in.consumed()) * SHORT_FILE_FACTOR < claimed)
        return fail(TGA_EOF);

    const size_t size = size_t(t.width) * t.height * size_t(components);
    unsigned char* out = allocate_output(size);
    if (!out) return fail(TGA_TOO_LARGE);
    const pixel_sink sink(out, t.width, t.height, components, t.descriptor);
    if (rle)
        decode_rle(in, d, sink);
    else
        decode_raw(in, d, sink);

    *width = int(t.width);
    *height = int(t.height);
    return out;
}
