// The picture of a heightmap while it is read: RGBA pixels, row 0 first.
#ifndef ZOX_TERRAIN_HMAP_IMAGE_H
#define ZOX_TERRAIN_HMAP_IMAGE_H

#include <cstdint>

class hmap_image {
public:
    // Takes width * height RGBA pixels allocated with malloc (freed with the
    // image) and turns their rows upside down in place.
    hmap_image(int32_t width, int32_t height, uint8_t* pixels_to_flip);
    ~hmap_image();
    hmap_image(const hmap_image&) = delete;
    hmap_image& operator=(const hmap_image&) = delete;

    int32_t width;
    int32_t height;
    uint8_t* pixels;  // width * height * 4 bytes, R, G, B, A
};

// Reads the TGA dir + name (joined as given, at most 255 characters) into an
// image whose first row is the top row of the picture. Null on failure, with a
// line in the library log. The caller owns the image.
hmap_image* load_hmap_image(const char* dir, const char* name);

#endif
