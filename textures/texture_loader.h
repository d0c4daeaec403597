// Internals of the texture loader shared by the files of textures/ and its tests:
// the extension table, the readers of BMP, PNG, JPEG and
// GIF, the row flip, bump maps, the search beside a model and the process-wide
// texture cache.
#ifndef ZOX_TEXTURES_TEXTURE_LOADER_H
#define ZOX_TEXTURES_TEXTURE_LOADER_H

#include <zox/textures.h>

#include <string>
#include <vector>

// Upper-cased extensions in the order texture_file_type numbers them: ".TGA",
// ".BMP", ".GIF", ".PNG", ".JPEG", ".JPG".
extern const char* const image_extensions[6];

// The directories load_texture searches, in order: "." then "Data".
extern const char* const texture_search_dirs[2];

// Index into image_extensions of the name's extension (from the last '.' after
// the last '/' or '\', upper-cased), or -1. An unknown extension prints
// "Not supported image format...\n"; a null name prints nothing.
int texture_file_type(const char* name);

// A colour component premultiplied by its alpha, trunc(c * a / 255): how every
// reader hands colours to OpenGL. The TGA reader's formula gives the same value
// for every pair of bytes, so an image has the same texels whatever its format.
inline unsigned char premultiply_alpha(unsigned c, unsigned a) { return static_cast<unsigned char>(c * a / 255); }

// Images as width x height RGBA pixels, colours premultiplied by alpha, bottom
// row first, in a malloc'd buffer the caller frees; null (with a line on
// standard output) when the file cannot be decoded. width and height receive
// the decoder's size, also on most failures.
//
// BMP, PNG and JPEG go through FLTK, of 1 to 4 channels: grey gives R = G = B
// and A = 255, grey + alpha and RGBA keep their alpha, RGB is opaque; palette
// PNGs come expanded to RGB (RGBA with a tRNS chunk). A 32-bit BMP whose
// fourth byte is 0 in every pixel is opaque: that byte is unused in most files.
// CMYK and YCCK JPEGs, which FLTK cannot turn into RGB, go through libjpeg and
// are opaque: with Adobe's APP14 marker the inks are stored inverted, R = C K /
// 255 (and G, B from M, Y); without it R = (255 - C)(255 - K) / 255. One that
// ends early or that libjpeg stops on is not loaded.
//
// GIF goes through giflib: the first frame only, deinterlaced, with the local
// colour table over the global one, on the logical screen (grown to hold a
// frame that reaches past it); the screen outside the frame and the
// transparent index of a graphic control extension before the frame are
// (0, 0, 0, 0), an index past the colour table is opaque black. A frame cut
// short, or a grown screen past ZOX_IMAGE_MAX_SIDE, is not loaded.
//
// "The image is not in RGB\n" refuses what has no colours to read: a GIF frame
// with neither a local nor a global colour table, or an FLTK image of another
// channel count (FLTK gives none).
unsigned char* load_jpeg_rgba(const char* path, int* width, int* height);
unsigned char* load_png_rgba(const char* path, int* width, int* height);
unsigned char* load_gif_rgba(const char* path, int* width, int* height);
unsigned char* load_bmp_rgba(const char* path, int* width, int* height);

// A new malloc'd buffer with the rows of `source` (rows x pixels_per_row RGBA
// pixels) in reverse order; null when source is null or a count is not positive.
unsigned char* flip_rgba_rows(int rows, int pixels_per_row, const unsigned char* source);

// load_texture, searching after "." and "Data" each of extra_dirs in order, by
// the same rules ("" is the working folder). A directory that is a place already
// searched is skipped without a "Trying" line; paths joined with an extra
// directory may be PATH_MAX - 1 long instead of 199. An image found in an extra
// directory is cached for this list of directories only (see
// find_cached_texture); one found in "." or "Data" for every caller.
unsigned int load_texture_in(const char* name, const std::vector<std::string>& extra_dirs, unsigned short* width,
                             unsigned short* height, bool repeat_s, bool repeat_t);

// What a texture is loaded for. A file used both ways is two textures: a bump
// map's pixels may be made from the picture's heights.
enum class texture_use { colour, bump };

// load_texture_in for a bump map, which the dot3 passes read as a tangent-space
// normal map. A picture that is_normal_map accepts is kept as it is; any other
// is taken for a height map and turned into a normal map with
// heights_to_normal_map at `amount` percent. Cached apart from colour maps, and
// by the amount for height maps.
unsigned int load_bump_texture_in(const char* name, const std::vector<std::string>& extra_dirs, float amount,
                                  unsigned short* width, unsigned short* height, bool repeat_s, bool repeat_t);

// A texture from an encoded PNG or JPEG image in memory (an image inside a
// model file), decoded with the header checks that files get and cached under
// `name` (one per model file and image: "FILE#imageN") apart from textures
// found by name: a search never answers with one, nor this with a file. A
// colour map, or with `bump` a bump map as load_bump_texture_in makes it.
// Other image kinds are refused with a line on standard output; 0 on failure.
// OpenGL state as load_texture leaves it: the texture bound to GL_TEXTURE_2D,
// the caller's pixel store put back after the upload.
unsigned int load_texture_from_memory(const char* name, const unsigned char* bytes, size_t size, bool bump,
                                      float amount, unsigned short* width, unsigned short* height, bool repeat_s,
                                      bool repeat_t);

// The rule that tells a tangent-space normal map from a height map, by its
// pixels (RGBA, each component c decoded as c / 127.5 - 1): at least
// NORMAL_MAP_UNIT_SHARE of the texels decode to a vector of length between
// NORMAL_MAP_MIN_LENGTH and NORMAL_MAP_MAX_LENGTH with a positive z (blue above
// 128), and the mean of all decoded texels leans from +z by at most
// NORMAL_MAP_MAX_LEAN (its length across z over its z; 0.5 is about 27
// degrees). Grey pictures never pass (their mean leans 55 degrees or points
// down), nor do most photographs (a blue sky leans too far).
constexpr float NORMAL_MAP_UNIT_SHARE = 0.9f;
constexpr float NORMAL_MAP_MIN_LENGTH = 0.8f;
constexpr float NORMAL_MAP_MAX_LENGTH = 1.2f;
constexpr float NORMAL_MAP_MAX_LEAN = 0.5f;
bool is_normal_map(const unsigned char* rgba, int width, int height);

// Turns RGBA pixels (bottom row first) read as heights into a tangent-space
// normal map in place. The height of a texel is its luminance, (0.299 R + 0.587
// G + 0.114 B) / 255; the normal is (-k du, -k dv, 1) normalised, with du and dv
// the central differences of the heights along a row and up a column (wrapping
// at the edges, as bump maps tile) and k = BUMP_HEIGHT_SCALE x amount / 100: at
// 100% the full range of heights rises over BUMP_HEIGHT_SCALE texels. A negative
// amount turns the bumps into dents. Each component v is stored as the cube map
// stores it, trunc((v x 0.5 + 0.5) x 255), and alpha becomes 255.
constexpr float BUMP_HEIGHT_SCALE = 4.0f;
void heights_to_normal_map(unsigned char* rgba, int width, int height, float amount);

// While one of these exists, the folders that the search matches without
// regard to case are listed once and the listings kept, and a name searched for
// in vain is not searched for again (its failure line is printed, without the
// "Trying" lines): a model whose maps are missing costs one search per name and
// one listing per folder. Open one around a load whose folders do not change
// meanwhile.
class texture_search_scope {
public:
    texture_search_scope();
    ~texture_search_scope();
    texture_search_scope(const texture_search_scope&) = delete;
    texture_search_scope& operator=(const texture_search_scope&) = delete;
};
// How many folder listings the search has read since the start.
size_t texture_folder_listings_read();

// The directories where the textures of a model file are searched: the model's
// folder ("." for a bare file name), its "Data" subfolder, then tex_path when it
// is non-null, non-empty and an existing directory.
std::vector<std::string> model_texture_dirs(const char* model_path, const char* tex_path);

// The cache context of a list of extra directories: "" for none, else a text
// that no other list gives.
std::string texture_dirs_context(const std::vector<std::string>& extra_dirs);

// One texture made by load_texture or load_texture_in. Entries are never
// removed or freed.
struct texture_cache_entry {
    std::string name;       // the name exactly as the caller gave it (the key)
    std::string context;    // "" when found in "." or "Data", else the
                            // texture_dirs_context of the directories searched
    std::string path;       // the path the image was read from
    unsigned char* pixels;  // null: the pixels are freed once OpenGL holds them
    int width;
    int height;
    unsigned int tex_id;
    texture_cache_entry* next;  // the next older entry
    texture_use use = texture_use::colour;
    bool from_heights = false;  // a bump map made from a height map
    float bump_amount = 0;      // the amount it was made with, when from_heights
};

// Newest entry first; null until the first texture is made.
extern texture_cache_entry* texture_cache;

// The newest entry loaded for `use` whose name equals `name` byte for byte and
// whose context is "" or `context` (a texture_dirs_context), or null: for a
// colour map, what load_texture_in with those directories would return without
// searching; for a bump map, one made with any amount. Without a context only
// textures found in "." or "Data" match.
const texture_cache_entry* find_cached_texture(const char* name, const std::string& context = std::string(),
                                               texture_use use = texture_use::colour);

#endif
