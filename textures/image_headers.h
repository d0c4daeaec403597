// Header checks made before an image file reaches its decoder. FLTK's decoders
// trust what the file says: oversized dimensions make them throw std::bad_alloc,
// a BMP height of INT_MIN or a side past the limit crashes, a huge BMP palette
// count or info size hangs, a huge PNG chunk length costs gigabytes. The GIF
// reader bounds its sizes itself as well.
//
// Every check also refuses a picture of 2^25 pixels or more whose file holds
// less than a 64th of its RGBA bytes (a 4096 x 8192 picture needs a file of at
// least 2 MB): packed that tightly, a small file would cost gigabytes.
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

// True when the file is a GIF whose first image descriptor and logical screen
// are within the limit, and so is the screen grown to hold that frame, which
// is what the GIF reader gives; *width and *height receive that size (0 when
// there is no image descriptor).
bool gif_header_ok(const char* path, int* width, int* height);

#endif
