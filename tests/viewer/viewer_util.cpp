/*
 * Runs the viewer as a child process and supplies its input and output data: scene XML, a 3DS box
 * built in memory, and PNG frames read into or written from packed RGB buffers. The program and
 * folder paths come from macros that must be defined when this is compiled.
 */
#include "viewer_util.h"

#include "write3ds.h"

#include <png.h>

#include <cstring>

std::string zox_program() { return ZOX_VIEWER; }

std::string sample_scene() { return ZOX_SAMPLE_SCENE; }

std::string sample_dir() {
    const std::string s = sample_scene();
    // A path without a slash comes back whole, since find_last_of then gives npos.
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

std::vector<uint8_t> box_model(float cx, float cy, float cz, float hx, float hy, float hz) {
    write3ds::model m;
    auto paint = [&](const char* name, write3ds::rgb c) {
        write3ds::material mat;
        mat.name = name;
        mat.has_diffuse = mat.has_ambient = true;
        mat.diffuse = c;
        // An eighth of the diffuse colour in integer division: red {230, 40, 40} gets {28, 5, 5}.
        mat.ambient = {uint8_t(c.r / 8), uint8_t(c.g / 8), uint8_t(c.b / 8)};
        m.materials.push_back(mat);
    };
    paint("red", {230, 40, 40});
    paint("blue", {40, 60, 230});
    paint("grey", {160, 160, 160});
    const float c[3] = {cx, cy, cz}, h[3] = {hx, hy, hz};
    for (int a = 0; a < 3; ++a)
        for (int s = 1; s >= -1; s -= 2) {
            // Corners counter-clockwise seen from outside: u x v is the axis a.
            const int u = (a + 1) % 3, v = (a + 2) % 3;
            const float su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
            write3ds::mesh q;
            q.object = "side" + std::to_string(a) + (s > 0 ? "p" : "n");
            for (int k = 0; k < 4; ++k) {
                // Seen from the negative side the same corner order runs clockwise, so it is
                // walked backwards (3, 2, 1, 0) to keep the face pointing outwards.
                const int i = s > 0 ? k : 3 - k;
                float p[3];
                p[a] = c[a] + float(s) * h[a];
                p[u] = c[u] + su[i] * h[u];
                p[v] = c[v] + sv[i] * h[v];
                q.positions.insert(q.positions.end(), p, p + 3);
            }
            // Two triangles share the diagonal 0-2; indices start at 0 again because each side has
            // its own four vertices.
            q.faces = {0, 1, 2, 0, 2, 3};
            q.material = a == 2 ? (s > 0 ? "red" : "blue") : "grey";
            m.meshes.push_back(q);
        }
    return write3ds::write_model(m);
}

bool read_png(const std::string& path, rgb_image& out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Set before PNG_IMAGE_SIZE, which depends on it: three bytes a pixel, so 320x240 needs
    // 230400.
    image.format = PNG_FORMAT_RGB;
    out.width = int(image.width);
    out.height = int(image.height);
    out.px.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, out.px.data(), 0, nullptr)) {
        png_image_free(&image);
        // By now out has its new size, so its contents mean nothing after a false return.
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
    // Stride 0 means tightly packed rows, so px must hold width * height * 3 bytes.
    return png_image_write_to_file(&image, path.c_str(), 0, img.px.data(), 0, nullptr) != 0;
}
