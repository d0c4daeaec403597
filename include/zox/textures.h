// zox_lib textures and GL set-up: the TGA reader, the texture loader with its
// process-wide cache, the extension entry points and the normalization cube map.
// Everything here that issues OpenGL commands needs the application's context
// current on the calling thread.
#ifndef ZOX_TEXTURES_H
#define ZOX_TEXTURES_H

#include <zox/export.h>

// Largest width or height of an image that any reader accepts (TGA, BMP, GIF,
// PNG, JPEG): the largest texture OpenGL can hold here. A file whose header
// declares more is refused before anything is allocated. A BMP, GIF, PNG or
// JPEG of 2^25 pixels or more is refused too when its file holds less than a
// 64th of the picture's RGBA bytes (as a TGA far shorter than its header says
// is): a few hundred kilobytes must not cost gigabytes.
constexpr int ZOX_IMAGE_MAX_SIDE = 16384;

// Reads a TGA file into bottom-up rows of `components` (3 or 4) bytes per pixel,
// R, G, B(, A), colours premultiplied by alpha. Returns a malloc'd buffer the
// caller frees, or null with tga_last_error set; width and height are written
// only on success, and must not be null (null fails with "bad format
// argument"). A file that ends inside the pixel data is not an error: the
// missing bytes read as 0. 15- and 16-bit colours are 5-5-5 and opaque; a
// true-colour image passes over a colour map it carries.
ZOX_API unsigned char* load_tga(const char* path, int components, int* width, int* height);

// The text of a TGA error code ("no error", "bad image header", ...; "unknown
// error" for codes outside the table). Never null.
ZOX_API const char* tga_error_text(int code);

// Code of the last failed load_tga; 0 at start, untouched by a success.
extern ZOX_API int tga_last_error;

// Turns an image file name (TGA, BMP, GIF, PNG, JPEG by extension) into an
// OpenGL texture with a full mipmap chain, searched in "." then "Data" and
// cached by the name as given. Returns the texture name, left bound to
// GL_TEXTURE_2D of the active unit (a cache hit binds it too), with its size in
// width and height (either may be null when not wanted); 0 on failure, the
// binding then untouched. repeat_s and repeat_t choose GL_REPEAT or GL_CLAMP. A
// cache hit returns the first load's texture and size whatever the flags. The
// upload reads its rows tightly packed whatever the caller's unpack state, and
// puts the caller's pixel store back (GL_UNPACK_ALIGNMENT included), as every
// upload of the library does; the binding is the only state it leaves changed. Progress and failures go to standard
// output (or the log sink). Without a current OpenGL context it fails at once
// (logged). Texture names live until release_textures.
// Every format reaches OpenGL as RGBA with the colours premultiplied by alpha,
// trunc(c * a / 255), as load_tga gives them: grey becomes R = G = B, images
// without alpha are opaque, a GIF gives its first frame with its transparent
// index clear (0, 0, 0, 0).
ZOX_API unsigned int load_texture(const char* name, unsigned short* width, unsigned short* height, bool repeat_s,
                                  bool repeat_t);

// What the cache knows of a texture a model's material names: the file it was
// read from, its size and its OpenGL name.
struct ZOX_API zox_texture_file {
    const char* path;  // valid until release_textures
    int width;
    int height;
    unsigned int tex_id;
};
// True, with *out filled (when non-null), when load_texture(name) would answer
// from the cache: `name`, exactly as given, was loaded as a colour map and found
// in "." or "Data". False when it was never loaded, or its load failed.
ZOX_API bool find_texture(const char* name, zox_texture_file* out);
// True, with *out filled, when `name` was loaded for a model read from
// model_path with tex_path (as load_3ds was given them) as a colour map, or as a
// bump map when `bump` is set; false when it was not found or not loaded.
ZOX_API bool find_model_texture(const char* name, const char* model_path, const char* tex_path, bool bump,
                                zox_texture_file* out);

// Deletes every texture of the cache (when a context is current; the names of
// a context that is gone are only forgotten) and empties it, so that the next
// load_texture of a name reads its file again: for a new context, or between
// the levels of a game. Units whose models name those textures must be released
// (or loaded again) first.
ZOX_API void release_textures();

// Fetches the ARB multitexture entry points (glActiveTextureARB,
// glClientActiveTextureARB and the 32 glMultiTexCoord*ARB) for the current
// context. Missing ones stay null.
ZOX_API void SetUp_GL_ARB_multitexture();

// Fetches glFogCoordfEXT.
ZOX_API void SetUp_GL_ohter_extensions();

// Builds the normalization cube map: six faces of size x size RGB texels, each
// the unit direction through the texel encoded as (v * 0.5 + 0.5) * 255, laid
// out as OpenGL looks cube maps up, so that a lookup of any direction gives that
// direction back (within a texel and the byte encoding); linear
// filtering, clamped to the edge, no mipmaps. Leaves it bound to
// GL_TEXTURE_CUBE_MAP of the active unit (the only state it leaves changed: the
// caller's pixel store, GL_UNPACK_ALIGNMENT included, comes back after the
// upload) and remembers its name for the bump
// display lists, so call it before loading units. A second call deletes the
// map of the first (units whose lists were recorded with it must be prepared
// again). Returns 1, or 0 (logged, nothing made) when no OpenGL context is
// current or size is above GL_MAX_CUBE_MAP_TEXTURE_SIZE.
ZOX_API int GenNormalizationCubeMap(unsigned int size);

// The entry points cannot be global symbols here: libGL exports functions of
// these names, and data symbols of the same names would capture every caller's
// calls.
namespace zox_gl {
typedef void (*active_texture_fn)(unsigned int texture);
typedef void (*fog_coordf_fn)(float coord);

extern ZOX_API active_texture_fn glActiveTexture;        // from "glActiveTextureARB"
extern ZOX_API active_texture_fn glClientActiveTexture;  // from "glClientActiveTextureARB"
extern ZOX_API fog_coordf_fn glFogCoordfEXT;             // from "glFogCoordfEXT"

// Texture name of the last cube map made by GenNormalizationCubeMap; 0 before.
extern ZOX_API unsigned int normalization_cube_map;
}  // namespace zox_gl

#endif
