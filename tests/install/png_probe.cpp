// png_probe FILE.png: what a test needs to know of a frame, on one line:
//   WIDTHxHEIGHT dark=D% background=B% colours=N
// dark: pixels with every channel below 40; background: pixels within 24
// (summed over the channels) of the bottom-left pixel; colours: distinct RGB
// values. Exit status 1 when the file cannot be read as a PNG.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) return std::fprintf(stderr, "usage: png_probe FILE.png\n"), 2;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, argv[1])) return std::fprintf(stderr, "%s\n", image.message), 1;
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> px(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr))
        return std::fprintf(stderr, "%s\n", image.message), 1;
    const size_t n = size_t(image.width) * image.height;
    const unsigned char* corner = &px[(n - image.width) * 3];
    size_t dark = 0, background = 0;
    std::set<unsigned> colours;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char* p = &px[i * 3];
        dark += p[0] < 40 && p[1] < 40 && p[2] < 40;
        background += std::abs(p[0] - corner[0]) + std::abs(p[1] - corner[1]) + std::abs(p[2] - corner[2]) < 24;
        colours.insert(unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2]);
    }
    std::printf("%ux%u dark=%zu%% background=%zu%% colours=%zu\n", image.width, image.height, dark * 100 / n,
                background * 100 / n, colours.size());
    return 0;
}
