// Writes the seed corpora of the fuzz targets unit_3ds, roam, texture, xmlconfig
// and scene into FUZZ_DIR/<target>/corpus/ (the scene corpus takes the viewer's
// sample from FUZZ_DIR/../apps/sample):
//
//   zox_fuzz_seeds FUZZ_DIR
//
// Small valid files of every kind each reader handles, a few broken ones, and
// headers that declare the largest images allowed (and one past the limit) over
// almost no data, for the memory-limit test. The same files on every run.
#include "heightmap.h"
#include "support/jpeg_write.h"
#include "support/tga_file.h"
#include "write3ds.h"

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> bytes_t;

std::string out_dir;

void save(const std::string& target, const std::string& name, const bytes_t& b) {
    const std::string path = out_dir + "/" + target + "/corpus/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(b.data(), 1, b.size(), f) != b.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "zox_fuzz_seeds: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

void put16(bytes_t& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void put32(bytes_t& b, uint32_t v) { put16(b, v & 0xFFFF), put16(b, v >> 16); }

// A test pattern: r = x * 40, g = y * 40, b = (x ^ y) * 20.
uint8_t pattern(int x, int y, int c) { return uint8_t(c == 0 ? x * 40 : c == 1 ? y * 40 : (x ^ y) * 20); }

// --- 3DS ----------------------------------------------------------------------------

write3ds::mesh tetra(const std::string& material, bool shared) {
    const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const int faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    write3ds::mesh m;
    m.object = "tetra";
    m.material = material;
    if (shared) {
        for (const auto& c : corners) m.positions.insert(m.positions.end(), c, c + 3);
        for (const auto& f : faces)
            for (int k : f) m.faces.push_back(uint16_t(k));
    } else {  // every face with corners of its own, merged by welding
        for (const auto& f : faces)
            for (int k : f) {
                m.positions.insert(m.positions.end(), corners[k], corners[k] + 3);
                m.texcoords.insert(m.texcoords.end(), {corners[k][0], corners[k][1]});
                m.faces.push_back(uint16_t(m.faces.size()));
            }
    }
    return m;
}

write3ds::mesh grid(int n) {
    write3ds::mesh m;
    m.object = "grid";
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            m.positions.insert(m.positions.end(), {float(x), float((x * y) % 3) * 0.25f, float(y)});
            m.texcoords.insert(m.texcoords.end(), {float(x) / n, float(y) / n});
        }
    write3ds::add_grid_faces(m, uint32_t(n));
    return m;
}

write3ds::material material(const std::string& name, const std::string& map, const std::string& bump) {
    write3ds::material m;
    m.name = name;
    m.has_ambient = m.has_diffuse = m.has_specular = true;
    m.ambient = {10, 20, 30};
    m.diffuse = {200, 100, 50};
    m.specular = {255, 255, 255};
    m.shininess = 40;
    m.shin_strength = 60;
    m.transparency = 25;
    m.map = map;
    m.bump_map = bump;
    return m;
}

// Each model three times, 0, 1 and 2 bytes longer: the target takes its level
// count from the size modulo 3, and the reader ignores bytes after the main chunk.
void save_3ds(const std::string& name, const bytes_t& b) {
    for (int extra = 0; extra < 3; ++extra) {
        bytes_t v = b;
        v.resize(b.size() + extra, 0);
        save("unit_3ds", name + "_" + std::to_string(v.size() % 3) + ".3ds", v);
    }
}

void unit_3ds_seeds() {
    write3ds::model m;
    m.materials.push_back(material("stone", "stone.tga", ""));
    m.materials.push_back(material("bumpy", "bricks.png", "BRICKS_N.TGA"));
    m.meshes.push_back(tetra("bumpy", false));
    m.meshes.push_back(grid(4));
    m.meshes.back().material = "stone";
    save_3ds("materials_and_meshes", write3ds::write_model(m));

    write3ds::model closed;
    closed.meshes.push_back(tetra("", true));
    save_3ds("closed_tetra", write3ds::write_model(closed));

    // Faces that name a vertex twice or three times, an edge of three faces, a
    // vertex no face uses, and two vertices at one position.
    write3ds::model odd;
    write3ds::mesh o;
    o.object = "odd";
    o.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, -1, 0, 5, 5, 5, 1, 0, 0};
    o.faces = {0, 1, 2, 0, 1, 3, 0, 1, 4, 2, 2, 3, 3, 3, 3, 6, 2, 3};
    odd.meshes.push_back(o);
    save_3ds("non_manifold", write3ds::write_model(odd));

    // A mesh with two vertex sets, texture coordinates for more vertices than
    // it has, and a face list but no vertices in a second mesh.
    write3ds::chunk_writer w;
    w.begin(write3ds::MAIN);
    w.begin(write3ds::MODEL);
    w.begin(write3ds::OBJECT);
    w.str("frames");
    w.begin(write3ds::TRIMESH);
    for (int set = 0; set < 2; ++set) {
        w.begin(write3ds::VERTICES);
        w.u16(3);
        for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, float(set), 0.f, 1.f, 0.f}) w.f32(f);
        w.end();
    }
    w.begin(write3ds::TEXCOORDS);
    w.u16(5);
    for (int i = 0; i < 10; ++i) w.f32(i * 0.1f);
    w.end();
    w.begin(write3ds::FACES);
    w.u16(1);
    for (uint16_t v : {0, 1, 2, 7}) w.u16(v);
    w.begin(write3ds::FACE_MATERIAL);
    w.str("missing");
    w.u16(1);
    w.u16(0);
    w.end();
    w.end();
    w.end();
    w.end();
    w.begin(write3ds::OBJECT);
    w.str("faces_only");
    w.begin(write3ds::TRIMESH);
    w.begin(write3ds::FACES);
    w.u16(0);
    w.end();
    w.end();
    w.end();
    w.end();
    w.end();
    save_3ds("two_frames", w.take());

    // One mesh of two material groups, a face in none, smoothing groups that
    // part and join, a local frame, float values, and keyframer nodes: one
    // placing it twice (a mirror among them), one under a camera node, one
    // for no object.
    write3ds::model rich;
    rich.materials.push_back(material("a", "", ""));
    rich.materials.push_back(material("b", "", ""));
    rich.materials.back().float_values = true;
    write3ds::mesh g = grid(3);
    g.groups = {{"a", {0, 1, 2, 3, 4}}, {"b", {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}};
    for (size_t f = 0; f < g.faces.size() / 3; ++f) g.smoothing.push_back(f % 5 == 0 ? 0 : 1u << (f % 3));
    g.has_frame = true;
    g.frame[9] = 1;
    rich.meshes.push_back(g);
    write3ds::node cam;
    cam.kind = write3ds::CAMERA_NODE;
    cam.name = "cam";
    cam.id = 0;
    cam.position[2] = 4;
    write3ds::node first, second, ghost;
    first.name = second.name = "grid";
    first.id = 1;
    first.parent = 0;
    first.angle = 0.7f;
    first.axis[1] = 1;
    second.instance = "mirror";
    second.scale[0] = -1;
    ghost.name = "nothing";
    rich.nodes = {cam, first, second, ghost};
    save_3ds("groups_smoothing_nodes", write3ds::write_model(rich));

    // A face index past the vertex set: the load fails.
    write3ds::model bad;
    bad.meshes.push_back(tetra("", true));
    bad.meshes[0].faces[5] = 9;
    save_3ds("bad_index", write3ds::write_model(bad));
}

// --- heightmaps -------------------------------------------------------------------------

// Each heightmap four times, 0 to 3 bytes longer: the target takes its
// threshold from the size modulo 4, and the reader ignores trailing bytes.
void save_hmap(const std::string& name, const bytes_t& b) {
    for (int extra = 0; extra < 4; ++extra) {
        bytes_t v = b;
        v.resize(b.size() + extra, 0);
        save("roam", name + "_" + std::to_string(v.size() % 4) + ".tga", v);
    }
}

void roam_seeds() {
    save_hmap("plasma33", hmap_gen::tga_bytes(hmap_gen::plasma(33, 33, 7, 0.8f)));
    save_hmap("plasma20x9_top_down", hmap_gen::tga_bytes(hmap_gen::plasma(20, 9, 3), true));
    save_hmap("flat17", hmap_gen::tga_bytes(hmap_gen::flat(17, 17, 100)));
    save_hmap("ramp2x2", hmap_gen::tga_bytes(hmap_gen::ramp(2, 2)));
    save_hmap("ramp3x40", hmap_gen::tga_bytes(hmap_gen::ramp(3, 40)));
    save_hmap("one_column", hmap_gen::tga_bytes(hmap_gen::flat(1, 6, 5)));

    // Greyscale, run-length encoded: spikes on a plain.
    bytes_t rle = tga_file::header(tga_file::RLE_GREY, 12, 12, 8, 0);
    for (int row = 0; row < 12; ++row) {
        rle.insert(rle.end(), {0x80 | 4, uint8_t(row * 20)});
        rle.insert(rle.end(), {2, 255, 0, 255});
        rle.insert(rle.end(), {0x80 | 3, 7});
    }
    save_hmap("rle_grey12", rle);

    // Colour-mapped, 8-bit indices into four 24-bit entries.
    bytes_t mapped = {0, 1, 1, 0, 0, 4, 0, 24, 0, 0, 0, 0, 8, 0, 8, 0, 8, 0x20};
    for (int i = 0; i < 4; ++i) mapped.insert(mapped.end(), {uint8_t(i), uint8_t(i), uint8_t(i * 80)});
    for (int i = 0; i < 64; ++i) mapped.push_back(uint8_t((i * 7) % 5));  // index 4 is past the map
    save_hmap("mapped8", mapped);

    // Headers over almost no data: the largest allowed, a large one, one past the limit.
    save_hmap("huge16384", tga_file::header(tga_file::TRUE_COLOR, 16384, 16384, 24, 0));
    save_hmap("large11000", tga_file::header(tga_file::GREY, 11000, 11000, 8, 0));
    save_hmap("past_limit16385", tga_file::header(tga_file::TRUE_COLOR, 16385, 4, 24, 0));
}

// --- images ---------------------------------------------------------------------------

// A PNG through libpng: colour type, bit depth, Adam7 or not, w x h of the pattern.
bytes_t png(int w, int h, int color_type, int depth, bool interlace) {
    bytes_t out;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    if (setjmp(png_jmpbuf(p))) std::exit(1);
    png_set_write_fn(
        p, &out,
        [](png_structp s, png_bytep data, png_size_t n) {
            bytes_t* o = static_cast<bytes_t*>(png_get_io_ptr(s));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(p, info, w, h, depth, color_type, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(p, info, palette, 4);
    png_write_info(p, info);
    const int channels = color_type == PNG_COLOR_TYPE_RGB          ? 3
                         : color_type == PNG_COLOR_TYPE_RGBA       ? 4
                         : color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                   : 1;
    const int bytes_per = depth == 16 ? 2 : 1;
    std::vector<bytes_t> rows(h, bytes_t(size_t(w) * channels * bytes_per + 1, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const uint8_t v = pattern(x, y, c);
                if (depth == 16) {
                    rows[y][(size_t(x) * channels + c) * 2] = v;
                } else if (depth == 8) {
                    rows[y][size_t(x) * channels + c] = v;
                } else {  // packed: one sample per row byte is enough for a seed
                    rows[y][x * depth / 8] |= uint8_t(((x + y) & ((1 << depth) - 1)) << (8 - depth - (x * depth) % 8));
                }
            }
    std::vector<png_bytep> ptrs;
    for (bytes_t& r : rows) ptrs.push_back(r.data());
    png_write_image(p, ptrs.data());
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    return out;
}

// A JPEG through libjpeg: components 1, 3 or 4 (CMYK with Adobe's marker),
// progressive, arithmetic coding, chroma subsampling, restart interval.
bytes_t jpeg(int w, int h, int components, bool progressive, bool arithmetic, bool subsample, int restart) {
    bytes_t px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < components; ++k) px.push_back(pattern(x, y, k));
    zox_test::jpeg_settings s;
    s.progressive = progressive;
    s.arithmetic = arithmetic;
    s.subsample = subsample;
    s.restart = restart;
    return zox_test::jpeg_bytes(w, h, components, px, 75, s);
}

// A BMP: 40-byte info header unless os2 (12 bytes), depth, compression,
// palette of 1 << depth entries up to 8 bits, rows bottom-up (or top-down).
bytes_t bmp(int w, int h, int depth, uint32_t compression, bool top_down, bool os2, const bytes_t& rle = {}) {
    const int colors = depth <= 8 ? 1 << depth : 0;
    const uint32_t info = os2 ? 12 : 40;
    const uint32_t pal_bytes = uint32_t(colors) * (os2 ? 3 : 4) + (compression == 3 ? 12 : 0);
    bytes_t b = {'B', 'M'};
    put32(b, 0);
    put32(b, 0);
    put32(b, 14 + info + pal_bytes);
    put32(b, info);
    if (os2) {
        put16(b, uint32_t(w));
        put16(b, uint32_t(h));
        put16(b, 1);
        put16(b, uint32_t(depth));
    } else {
        put32(b, uint32_t(w));
        put32(b, uint32_t(top_down ? -h : h));
        put16(b, 1);
        put16(b, uint32_t(depth));
        put32(b, compression);
        put32(b, 0);
        put32(b, 2835);
        put32(b, 2835);
        put32(b, uint32_t(colors));
        put32(b, 0);
    }
    for (int i = 0; i < colors; ++i) {
        b.insert(b.end(), {uint8_t(i * 37), uint8_t(i * 91), uint8_t(255 - i)});
        if (!os2) b.push_back(0);
    }
    if (compression == 3) {  // 5-6-5 bit fields
        put32(b, 0xF800);
        put32(b, 0x07E0);
        put32(b, 0x001F);
    }
    if (compression == 1 || compression == 2) {
        b.insert(b.end(), rle.begin(), rle.end());
        return b;
    }
    const size_t row_bytes = (size_t(w) * depth + 31) / 32 * 4;
    for (int y = 0; y < h; ++y)
        for (size_t i = 0; i < row_bytes; ++i) b.push_back(uint8_t(i * 13 + y * 7));
    return b;
}

// A GIF of w x h with a global colour table of four entries; the image data is
// the given LZW bytes (minimum code size, then sub-blocks).
bytes_t gif(int w, int h, bool interlaced, bool local_table, const bytes_t& lzw) {
    bytes_t b = {'G', 'I', 'F', '8', '9', 'a'};
    put16(b, uint32_t(w));
    put16(b, uint32_t(h));
    b.insert(b.end(), {0x81, 0, 0});
    for (int i = 0; i < 4; ++i) b.insert(b.end(), {uint8_t(i * 60), uint8_t(255 - i * 60), uint8_t(i * 20)});
    b.insert(b.end(), {0x21, 0xF9, 4, 1, 0, 0, 2, 0});  // graphic control, transparent index 2
    b.insert(b.end(), {0x21, 0xFE, 3, 'z', 'o', 'x', 0});
    b.push_back(0x2C);
    put16(b, 0);
    put16(b, 0);
    put16(b, uint32_t(w));
    put16(b, uint32_t(h));
    b.push_back(uint8_t((interlaced ? 0x40 : 0) | (local_table ? 0x81 : 0)));
    if (local_table)
        for (int i = 0; i < 4; ++i) b.insert(b.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    b.insert(b.end(), lzw.begin(), lzw.end());
    b.push_back(0x3B);
    return b;
}

// One frame of a GIF made by giflib's encoder: its place, interlacing, a local
// table of that many colours (0: none) and a transparent index (-1: none).
struct gif_frame {
    int left, top, w, h;
    bool interlaced;
    int local_colours, transparent;
};

int append_gif(GifFileType* gif, const GifByteType* data, int n) {
    static_cast<bytes_t*>(gif->UserData)->insert(static_cast<bytes_t*>(gif->UserData)->end(), data, data + n);
    return n;
}

ColorMapObject* gif_table(int colours, int seed) {
    if (colours == 0) return nullptr;
    std::vector<GifColorType> c(static_cast<size_t>(colours));
    for (int i = 0; i < colours; ++i)
        c[size_t(i)] = {uint8_t(i * 37 + seed), uint8_t(i * 11 + 2 * seed), uint8_t(255 - i - seed)};
    return GifMakeMapObject(colours, c.data());
}

// A GIF through giflib's encoder; the indices of every frame are a pattern, or
// noise when `noise` (which fills the LZW table up to its clear code).
bytes_t gif_encoded(int screen_w, int screen_h, int global_colours, const std::vector<gif_frame>& frames,
                    bool noise = false) {
    bytes_t out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, append_gif, &error);
    if (!gif) std::exit(1);
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = gif_table(global_colours, 0);
    bool ok = EGifPutScreenDesc(gif, screen_w, screen_h, 8, 0, global) == GIF_OK;
    GifFreeMapObject(global);
    uint32_t seed = 7;
    for (const gif_frame& f : frames) {
        if (f.transparent >= 0) {
            GraphicsControlBlock gcb{};
            gcb.DisposalMode = DISPOSE_BACKGROUND;
            gcb.DelayTime = 10;
            gcb.TransparentColor = f.transparent;
            GifByteType ext[4];
            ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(EGifGCBToExtension(&gcb, ext)), ext) == GIF_OK;
        }
        ColorMapObject* local = gif_table(f.local_colours, 40);
        ok = ok && EGifPutImageDesc(gif, f.left, f.top, f.w, f.h, f.interlaced, local) == GIF_OK;
        GifFreeMapObject(local);
        const int colours = f.local_colours ? f.local_colours : global_colours;
        std::vector<int> rows;  // in the order the format stores them
        const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < (f.interlaced ? 4 : 1); ++pass)
            for (int y = f.interlaced ? start[pass] : 0; y < f.h; y += f.interlaced ? step[pass] : 1) rows.push_back(y);
        std::vector<GifPixelType> line(size_t(f.w));
        for (int y : rows) {
            for (int x = 0; x < f.w; ++x)
                line[size_t(x)] = GifPixelType(
                    (noise ? (seed = seed * 1103515245u + 12345u) >> 16 : unsigned(x * 7 + y * 3)) % unsigned(colours));
            ok = ok && EGifPutLine(gif, line.data(), f.w) == GIF_OK;
        }
    }
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok) {
        std::fprintf(stderr, "zox_fuzz_seeds: giflib cannot write a seed\n");
        std::exit(1);
    }
    return out;
}

void texture_seeds() {
    save("texture", "rgb8.png", png(5, 3, PNG_COLOR_TYPE_RGB, 8, false));
    save("texture", "rgb16_interlaced.png", png(9, 9, PNG_COLOR_TYPE_RGB, 16, true));
    save("texture", "rgba8.png", png(4, 4, PNG_COLOR_TYPE_RGBA, 8, false));
    save("texture", "grey8.png", png(6, 2, PNG_COLOR_TYPE_GRAY, 8, false));
    save("texture", "grey_alpha.png", png(3, 3, PNG_COLOR_TYPE_GRAY_ALPHA, 8, true));
    save("texture", "palette2.png", png(7, 5, PNG_COLOR_TYPE_PALETTE, 2, false));
    save("texture", "grey1.png", png(16, 2, PNG_COLOR_TYPE_GRAY, 1, false));

    save("texture", "baseline.jpg", jpeg(16, 16, 3, false, false, true, 0));
    save("texture", "baseline_444_restart.jpg", jpeg(13, 7, 3, false, false, false, 1));
    save("texture", "progressive.jpg", jpeg(24, 17, 3, true, false, true, 0));
    save("texture", "arithmetic.jpg", jpeg(8, 8, 3, false, true, false, 0));
    save("texture", "grey.jpg", jpeg(9, 9, 1, false, false, false, 0));
    save("texture", "cmyk_adobe.jpg", jpeg(10, 6, 4, false, false, false, 0));

    save("texture", "rgb24.bmp", bmp(5, 3, 24, 0, false, false));
    save("texture", "rgb24_top_down.bmp", bmp(3, 4, 24, 0, true, false));
    save("texture", "rgb32.bmp", bmp(2, 2, 32, 0, false, false));
    save("texture", "rgb565.bmp", bmp(3, 3, 16, 3, false, false));
    save("texture", "pal8.bmp", bmp(7, 2, 8, 0, false, false));
    save("texture", "pal4.bmp", bmp(9, 3, 4, 0, false, false));
    save("texture", "pal1.bmp", bmp(17, 2, 1, 0, false, false));
    save("texture", "os2_pal8.bmp", bmp(4, 4, 8, 0, false, true));
    // Run-length 8: a run, a literal, end of line, a delta, end of bitmap.
    save("texture", "rle8.bmp", bmp(6, 3, 8, 1, false, false, {3, 1, 0, 3, 5, 6, 7, 0, 0, 0, 0, 2, 1, 1, 2, 9, 0, 1}));
    save("texture", "rle4.bmp", bmp(6, 2, 4, 2, false, false, {4, 0x12, 0, 4, 0x34, 0x56, 0, 0, 6, 0x77, 0, 1}));

    // 2 x 2 with LZW codes made by hand, minimum code size 2 (they decode to
    // index 0 throughout).
    const bytes_t lzw = {2, 3, 0x84, 0x1D, 0x05, 0};
    save("texture", "plain.gif", gif(2, 2, false, false, lzw));
    save("texture", "interlaced_local.gif", gif(2, 2, true, true, lzw));
    save("texture", "interlaced_local_transparent.gif", gif_encoded(13, 11, 4, {{0, 0, 13, 11, true, 16, 5}}));
    // A first frame placed inside a larger screen, then a second one that the
    // reader never reaches.
    save("texture", "offset_two_frames.gif",
         gif_encoded(20, 16, 256, {{3, 2, 10, 9, false, 0, 200}, {0, 0, 20, 16, true, 8, -1}}));
    save("texture", "noise256.gif", gif_encoded(64, 40, 256, {{0, 0, 64, 40, false, 0, -1}}, true));

    bytes_t tga = tga_file::header(tga_file::TRUE_COLOR, 3, 2, 32, 0x28);
    for (int i = 0; i < 6; ++i) tga.insert(tga.end(), {uint8_t(i * 40), 100, 200, uint8_t(i * 50)});
    save("texture", "rgba32.tga", tga);
    bytes_t wide = tga_file::header(tga_file::TRUE_COLOR, 300, 1, 24, 0);
    for (int i = 0; i < 300; ++i) wide.insert(wide.end(), {uint8_t(i), uint8_t(i * 3), 9});
    save("texture", "wide300x1.tga", wide);

    // The largest sides allowed (and one past them) over almost no data.
    // A 1 x 1 PNG whose header then says 16384 x 16384 (with the header's CRC
    // made right again).
    bytes_t big_png = png(1, 1, PNG_COLOR_TYPE_RGB, 8, false);
    for (int at : {16, 20}) big_png[at] = 0, big_png[at + 1] = 0, big_png[at + 2] = 0x40, big_png[at + 3] = 0;
    const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), big_png.data() + 12, 17));
    for (int i = 0; i < 4; ++i) big_png[29 + i] = uint8_t(crc >> (24 - 8 * i));
    save("texture", "huge16384.png", big_png);
    bytes_t big_jpeg = jpeg(8, 8, 3, false, false, false, 0);
    for (size_t i = 2; i + 8 < big_jpeg.size(); ++i)
        if (big_jpeg[i] == 0xFF && big_jpeg[i + 1] == 0xC0) {
            big_jpeg[i + 5] = 0x40, big_jpeg[i + 6] = 0;  // height 16384
            big_jpeg[i + 7] = 0x40, big_jpeg[i + 8] = 0;  // width 16384
            break;
        }
    save("texture", "huge16384.jpg", big_jpeg);
    bytes_t big_prog = jpeg(8, 8, 3, true, false, false, 0);
    for (size_t i = 2; i + 8 < big_prog.size(); ++i)
        if (big_prog[i] == 0xFF && big_prog[i + 1] == 0xC2) {
            big_prog[i + 5] = 0x40, big_prog[i + 6] = 0;
            big_prog[i + 7] = 0x40, big_prog[i + 8] = 0;
            break;
        }
    save("texture", "huge16384_progressive.jpg", big_prog);
    bytes_t big_bmp = bmp(1, 1, 24, 0, false, false);
    big_bmp.resize(54);
    for (int at : {18, 22}) big_bmp[at] = 0, big_bmp[at + 1] = 0x40, big_bmp[at + 2] = 0, big_bmp[at + 3] = 0;
    save("texture", "huge16384.bmp", big_bmp);
    save("texture", "huge16384.tga", tga_file::header(tga_file::TRUE_COLOR, 16384, 16384, 32, 8));
    save("texture", "large11000.tga",
         tga_file::header(tga_file::TRUE_COLOR, 11000, 11000, 32, 8));  // GLU runs out of memory
    bytes_t mid_bmp = big_bmp;
    for (int at : {18, 22}) mid_bmp[at] = 0, mid_bmp[at + 1] = 0x20;  // 8192 x 8192
    save("texture", "large8192.bmp", mid_bmp);
    save("texture", "past_limit16385.tga", tga_file::header(tga_file::TRUE_COLOR, 16385, 1, 24, 0));
    // A 16384 x 16384 frame with one line of data, and one whose offset grows
    // the screen past the limit.
    bytes_t big_gif = gif_encoded(16384, 16384, 4, {{0, 0, 16384, 1, false, 0, -1}});
    for (size_t i = 13 + 12; i + 9 < big_gif.size(); ++i)
        if (big_gif[i] == 0x2C) {
            big_gif[i + 7] = 0, big_gif[i + 8] = 0x40;  // height 16384
            break;
        }
    save("texture", "huge16384.gif", big_gif);
    save("texture", "past_limit16385.gif", gif_encoded(16384, 1, 4, {{1, 0, 16384, 1, false, 0, -1}}));
}

// --- XML ------------------------------------------------------------------------------

void xml_seeds() {
    const std::string scene =
        "<?xml version=\"1.0\"?>\n<scene>\n  <camera>\n    <type>CAM_SEM_AIR</type>\n"
        "    <near>1</near>\n    <far>1000</far>\n    <fovy>45</fovy>\n"
        "    <position><x>0</x><y>10</y><z>50</z></position>\n"
        "    <lookat><x>0</x><y>0</y><z>0</z></lookat>\n"
        "    <up><x>0</x><y>1</y><z>0</z></up>\n  </camera>\n</scene>\n";
    auto text = [](const std::string& s) { return bytes_t(s.begin(), s.end()); };
    save("xmlconfig", "scene.xml", text(scene));
    save("xmlconfig", "two_cameras.xml",
         text("<world><scene><camera><type>CAM_AIR</type><far>12.5m</far></camera>"
              "<camera a='1'><fovy>  -1e3</fovy><up><a>1</a><b>0</b><c>0</c></up></camera>"
              "</scene><camera><near>7</near></camera></world>"));
    save("xmlconfig", "odd_points.xml",
         text("<scene><camera><position><x>1</x><y>2</y></position>"
              "<lookat><x><![CDATA[3]]></x><!-- c --><y>4<b>5</b></y><z>&#54;</z></lookat>"
              "<up>1 2 3</up><type>cam_air</type></camera></scene>"));
    save("xmlconfig", "doctype_entities.xml",
         text("<?xml version=\"1.0\" standalone=\"no\"?>\n<!DOCTYPE scene [\n"
              "<!ENTITY far \"900\">\n<!ENTITY ext SYSTEM \"/etc/passwd\">\n]>\n"
              "<?pi data?><scene><camera><far>&far;</far><near>&ext;&amp;&lt;</near></camera></scene>"));
    save("xmlconfig", "not_well_formed.xml", text("<scene><camera><near>1</camera></scene>"));
    save("xmlconfig", "namespaces.xml",
         text("<s:scene xmlns:s='urn:x'><scene><camera><s:near>3</s:near><near>4</near></camera></scene></s:scene>"));
    bytes_t utf16 = {0xFF, 0xFE};
    for (char c : std::string("<scene><camera><type>CAM_AIR</type></camera></scene>"))
        utf16.insert(utf16.end(), {uint8_t(c), 0});
    save("xmlconfig", "utf16le_bom.xml", utf16);
    save("xmlconfig", "utf8_bom.xml", text("\xEF\xBB\xBF<scene><camera><fovy>60</fovy></camera></scene>"));
    save("xmlconfig", "latin1.xml",
         text("<?xml version='1.0' encoding='ISO-8859-1'?><scene><camera><type>\xE9</type></camera></scene>"));
    std::string deep = "<scene><camera><position><x>";
    for (int i = 0; i < 200; ++i) deep += "<a>";
    deep += "1";
    for (int i = 0; i < 200; ++i) deep += "</a>";
    deep += "</x><y/><z/></position></camera></scene>";
    save("xmlconfig", "deep.xml", text(deep));
    save("xmlconfig", "empty.xml", bytes_t());
}

// The viewer's scene files: its sample scene, and small ones with every element.
void scene_seeds() {
    auto text = [](const std::string& t) { return bytes_t(t.begin(), t.end()); };
    const std::string sample_path = out_dir + "/../apps/sample/scene.xml";
    if (FILE* f = std::fopen(sample_path.c_str(), "rb")) {
        bytes_t b;
        for (int c; (c = std::fgetc(f)) != EOF;) b.push_back(uint8_t(c));
        std::fclose(f);
        save("scene", "sample.xml", b);
    }
    const std::string camera =
        "<camera><type>CAM_AIR</type><near>0.5</near><far>600</far><fovy>50</fovy>"
        "<position><x>10</x><y>8</y><z>10</z></position><lookat><x>0</x><y>0</y><z>0</z></lookat>"
        "<up><x>0</x><y>1</y><z>0</z></up></camera>\n";
    save("scene", "camera_only.xml", text("<scene>" + camera + "</scene>"));
    save(
        "scene", "everything.xml",
        text(
            "<?xml version='1.0'?>\n<scene background='0.1 0.2 0.3'>\n" + camera +
            "<terrain heightmap='Data/h.tga' texture='g.tga' threshold='2' position='-5 0 -5' octree='true'/>\n"
            "<light kind='main' position='100 200 300' ambient='0.2 0.2 0.2' diffuse='1 1 1' specular='0.1 0.1 0.1'/>\n"
            "<light kind='local' position='1 2 3' ground='true' diffuse='1 0.5 0.2' range='14'/>\n"
            "<model file='m.3ds' subdivide='2' position='1 0 1' rotate='0 90 0' scale='2 2 2' ground='true' "
            "local_lights='true'>\n"
            "  <lod file='m.3ds' subdivide='1'/><lod file='low.3ds'/>\n</model>\n"
            "<model file='tree.3ds' billboard='spherical' cull='false'/>\n"
            "<model file='house.3ds' octree='true'/>\n"
            "<path frames='120'><key position='0 5 20' lookat='0 0 0'/><key position='20 5 0' lookat='0 0 0'/></path>\n"
            "<hud show='true' font='DejaVu Sans Mono' size='20'/>\n</scene>\n"));
    save("scene", "bad_value.xml", text("<scene>" + camera + "<model file='a.3ds' subdivide='9'/></scene>"));
    save("scene", "up_first.xml",
         text("<scene><camera><near>1</near><far>2</far><fovy>3</fovy><up><x>0</x><y>1</y><z>0</z></up>"
              "</camera></scene>"));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zox_fuzz_seeds FUZZ_DIR\n");
        return 2;
    }
    out_dir = argv[1];
    unit_3ds_seeds();
    roam_seeds();
    texture_seeds();
    xml_seeds();
    scene_seeds();
    return 0;
}
