// Header checks made before an image file reaches FLTK's decoders, which trust
// what the file says: oversized dimensions make them throw std::bad_alloc, a BMP
// height of INT_MIN or a side past the limit crashes, a huge BMP palette count or
// info size hangs, a huge PNG chunk length costs gigabytes.
#ifndef ZOX_TEXTURES_IMAGE_HEADERS_H
#define ZOX_TEXTURES_IMAGE_HEADERS_H

// True when the file is a BMP whose width, height, bit depth, palette count and
// info size are all within what the decoder handles safely, and which holds
// all its rows unless they are run-length coded.
bool bmp_header_ok(const char* path);

// True when the file is a PNG whose IHDR comes first with a size within the
// limit and whose every chunk fits in the file.
bool png_header_ok(const char* path);

// True when the file is a JPEG whose first frame header has a size within the
// limit.
bool jpeg_header_ok(const char* path);

// True when the file is a GIF with an image descriptor of a size within the
// limit (and a logical screen within it), which is what it takes to decode;
// *width and *height receive that image's size (0 when there is none).
bool gif_header_ok(const char* path, int* width, int* height);

#endif
