#include "viewer_util.h"

#include <png.h>

#include <cstring>

std::string zox_program() { return ZOX_VIEWER; }

std::string sample_scene() { return ZOX_SAMPLE_SCENE; }

std::string sample_dir() {
    const std::string s = sample_scene();
    return s.substr(0, s.find_last_of('/'));
}

std::string golden_dir() { return ZOX_GOLDEN_DIR; }

run_result run_zox(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> argv{zox_program()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, {}, cwd);
}

std::string camera_xml() {
    return "<camera><type>CAM_AIR</type><near>1</near><far>500</far><fovy>45</fovy>"
           "<position><x>0</x><y>2</y><z>10</z></position>"
           "<lookat><x>0</x><y>0</y><z>0</z></lookat>"
           "<up><x>0</x><y>1</y><z>0</z></up></camera>\n";
}

std::string scene_xml(const std::string& body) { return "<scene>\n" + camera_xml() + body + "</scene>\n"; }

bool read_png(const std::string& path, rgb_image& out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    out.width = int(image.width);
    out.height = int(image.height);
    out.px.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, out.px.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

bool write_png(const std::string& path, const rgb_image& img) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(img.width);
    image.height = png_uint_32(img.height);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, img.px.data(), 0, nullptr) != 0;
}
