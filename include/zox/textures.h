// zox_lib textures and GL set-up: the TGA reader, the texture loader with its
// process-wide cache, the extension entry points and the normalization cube map.
// Everything here that issues OpenGL commands needs the application's context
// current on the calling thread.
#ifndef ZOX_TEXTURES_H
#define ZOX_TEXTURES_H

// Reads a TGA file into bottom-up rows of `components` (3 or 4) bytes per pixel,
// R, G, B(, A), colours premultiplied by alpha. Returns a malloc'd buffer the
// caller frees, or null with tga_last_error set; width and height are written
// only on success. A file that ends inside the pixel data is not an error: the
// missing bytes read as 0. 15- and 16-bit colours are 5-5-5 and opaque; a
// true-colour image passes over a colour map it carries.
unsigned char* load_tga(const char* path, int components, int* width, int* height);

// The text of a TGA error code ("no error", "bad image header", ...; "unknown
// error" for codes outside the table). Never null.
const char* tga_error_text(int code);

// Code of the last failed load_tga; 0 at start, untouched by a success.
extern int tga_last_error;

// Turns an image file name (TGA, BMP, GIF, PNG, JPEG by extension) into an
// OpenGL texture with a full mipmap chain, searched in "." then "Data" and
// cached by the name as given. Returns the texture name, left bound to
// GL_TEXTURE_2D, with its size in width and height; 0 on failure. repeat_s and
// repeat_t choose GL_REPEAT or GL_CLAMP. A cache hit returns the first load's
// texture and size whatever the flags. Progress and failures go to standard
// output. Texture names are never deleted.
// Every format reaches OpenGL as RGBA with the colours premultiplied by alpha,
// trunc(c * a / 255), as load_tga gives them: grey becomes R = G = B, images
// without alpha are opaque, a GIF gives its first frame with its transparent
// index clear (0, 0, 0, 0).
unsigned int load_texture(const char* name, unsigned short* width, unsigned short* height,
                          bool repeat_s, bool repeat_t);

// Fetches the ARB multitexture entry points (glActiveTextureARB,
// glClientActiveTextureARB and the 32 glMultiTexCoord*ARB) for the current
// context. Missing ones stay null.
void SetUp_GL_ARB_multitexture();

// Fetches glFogCoordfEXT.
void SetUp_GL_ohter_extensions();

// Builds the normalization cube map: six faces of size x size RGB texels, each
// the unit direction through the texel encoded as (v * 0.5 + 0.5) * 255, linear
// filtering, clamped to the edge, no mipmaps. Leaves it bound to
// GL_TEXTURE_CUBE_MAP of the active unit and remembers its name for the bump
// display lists, so call it before loading units. Always returns 1.
int GenNormalizationCubeMap(unsigned int size);

// The entry points cannot be global symbols here: libGL exports functions of
// these names, and data symbols of the same names would capture every caller's
// calls.
namespace zox_gl {
typedef void (*active_texture_fn)(unsigned int texture);
typedef void (*fog_coordf_fn)(float coord);

extern active_texture_fn glActiveTexture;        // from "glActiveTextureARB"
extern active_texture_fn glClientActiveTexture;  // from "glClientActiveTextureARB"
extern fog_coordf_fn glFogCoordfEXT;             // from "glFogCoordfEXT"

// Texture name of the last cube map made by GenNormalizationCubeMap; 0 before.
extern unsigned int normalization_cube_map;
}  // namespace zox_gl

#endif
