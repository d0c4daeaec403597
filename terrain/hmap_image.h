// The picture of a heightmap while it is read: RGBA pixels, row 0 first.
#ifndef ZOX_TERRAIN_HMAP_IMAGE_H
#define ZOX_TERRAIN_HMAP_IMAGE_H

#include <cstdint>

class hmap_image {
public:
    // Copies width * height RGBA pixels from source. pixels stays null when the
    // copy cannot be allocated.
    hmap_image(int32_t width, int32_t height, const uint8_t* source);
    ~hmap_image();
    hmap_image(const hmap_image&) = delete;
    hmap_image& operator=(const hmap_image&) = delete;

    // A new image (owned by the caller) whose row r is this image's row
    // height - 1 - r; null when it cannot be allocated.
    hmap_image* flipped_copy() const { return flipped(width, height, pixels); }
    // The same from width * height RGBA pixels anywhere; null also for a null
    // source.
    static hmap_image* flipped(int32_t width, int32_t height, const uint8_t* source);

    int32_t width;
    int32_t height;
    uint8_t* pixels;  // width * height * 4 bytes, R, G, B, A
};

// Reads the TGA dir + name (joined as given, at most 255 characters) into an
// image whose first row is the top row of the picture. Null on failure, with a
// line in the library log. The caller owns the image.
hmap_image* load_hmap_image(const char* dir, const char* name);

#endif
