// The texture loader: names to files in the search directories, files to RGBA
// pixels by extension, pixels to mipmapped OpenGL textures, kept in a cache by
// the name as given.
#include <zox/textures.h>

#include "textures/texture_loader.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

const char* const image_extensions[6] = {".TGA", ".BMP", ".GIF", ".PNG", ".JPEG", ".JPG"};
const char* const texture_search_dirs[2] = {".", "Data"};
texture_cache_entry* texture_cache = nullptr;

namespace {

// A joined path holds at most this many characters.
constexpr size_t MAX_JOINED_PATH = 199;

typedef unsigned char* (*image_reader)(const char* path, int* width, int* height);

unsigned char* read_tga(const char* path, int* width, int* height) {
    return load_tga(path, 4, width, height);
}

const image_reader readers[6] = {read_tga,       load_bmp_rgba,  load_gif_rgba,
                                 load_png_rgba,  load_jpeg_rgba, load_jpeg_rgba};

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The entry of `dir` named `name` without regard to ASCII letter case, the
// first in byte order when several match; empty when none does.
std::string match_entry(const std::string& dir, const std::string& name) {
    DIR* d = opendir(dir.c_str());
    if (!d) return std::string();
    std::string best;
    while (const dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0 && (best.empty() || best > e->d_name))
            best = e->d_name;
    }
    closedir(d);
    return best;
}

std::vector<std::string> split_components(const std::string& rel) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = rel.find('/', start);
        const std::string part = rel.substr(start, slash == std::string::npos ? slash : slash - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

// The file that `dir`/`rel` names: the exact path when it exists, else the path
// whose components match those of rel without regard to case. Empty when
// neither exists.
std::string resolve(const std::string& dir, const std::string& rel, const std::string& joined) {
    if (exists(joined)) return joined;
    std::string path = dir;
    for (const std::string& part : split_components(rel)) {
        const std::string exact = path + "/" + part;
        if (exists(exact)) {
            path = exact;
            continue;
        }
        const std::string found = match_entry(path, part);
        if (found.empty()) return std::string();
        path += "/" + found;
    }
    return path;
}

// The names tried in each search directory, in order. Names come from files
// made elsewhere: '\' separates directories, and a name that is absolute, has
// a drive or climbs with ".." is never opened as given, only by its last
// component, so a file can never lead the loader outside the search
// directories. A name with directories of its own falls back on its last
// component.
std::vector<std::string> candidate_names(const char* name) {
    std::string s(name);
    std::replace(s.begin(), s.end(), '\\', '/');
    bool as_given = true;
    if (s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':') {
        s.erase(0, 2);
        as_given = false;
    }
    if (!s.empty() && s[0] == '/') as_given = false;
    const std::vector<std::string> parts = split_components(s);
    for (const std::string& p : parts)
        if (p == "..") as_given = false;
    const size_t slash = s.rfind('/');
    const std::string last = slash == std::string::npos ? s : s.substr(slash + 1);

    std::vector<std::string> names;
    if (as_given) names.push_back(s);
    if (!as_given || parts.size() > 1) names.push_back(last);
    return names;
}

// gluBuild2DMipmaps, scaling a size that is not a power of two, reads up to one
// pixel past the end of the image (its box filter takes the edge sample at
// weight 0). The buffer gets a zeroed row and a pixel more than the image, so
// that read stays inside it. Frees the buffer and returns null when it cannot.
unsigned char* pad_for_mipmaps(unsigned char* pixels, int w, int h) {
    const size_t image = size_t(w) * size_t(h) * 4, slack = (size_t(w) + 1) * 4;
    unsigned char* padded = static_cast<unsigned char*>(std::realloc(pixels, image + slack));
    if (!padded) {
        std::free(pixels);
        return nullptr;
    }
    std::memset(padded + image, 0, slack);
    return padded;
}

}  // namespace

int texture_file_type(const char* name) {
    if (!name) return -1;
    const char* base = name;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    const char* dot = std::strrchr(base, '.');
    std::string ext = dot ? dot : "";
    for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (int i = 0; i < 6; ++i)
        if (ext == image_extensions[i]) return i;
    std::printf("Not supported image format...\n");
    return -1;
}

const texture_cache_entry* find_cached_texture(const char* name) {
    for (const texture_cache_entry* e = texture_cache; e; e = e->next)
        if (e->name == name) return e;
    return nullptr;
}

unsigned int load_texture(const char* name, unsigned short* width, unsigned short* height,
                          bool repeat_s, bool repeat_t) {
    if (const texture_cache_entry* hit = name ? find_cached_texture(name) : nullptr) {
        glBindTexture(GL_TEXTURE_2D, hit->tex_id);
        if (width) *width = static_cast<unsigned short>(hit->width);
        if (height) *height = static_cast<unsigned short>(hit->height);
        return hit->tex_id;
    }

    const int type = texture_file_type(name);
    if (type < 0 || type > 5) {
        std::printf("!! Unrecognize type of image `%s'~\n", name ? name : "(null)");
        return 0;
    }

    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    std::string path;
    for (const std::string& candidate : candidate_names(name)) {
        for (const char* dir : texture_search_dirs) {
            const std::string joined = std::string(dir) + "/" + candidate;
            if (joined.size() > MAX_JOINED_PATH) {
                // A cut path would name some other file: this one is not tried.
                std::printf("Trying: `%s'\n", joined.substr(0, MAX_JOINED_PATH).c_str());
                continue;
            }
            std::printf("Trying: `%s'\n", joined.c_str());
            const std::string found = resolve(dir, candidate, joined);
            path = found.empty() ? joined : found;
            w = h = 0;
            pixels = readers[type](path.c_str(), &w, &h);
            if (pixels) break;
        }
        if (pixels) break;
    }

    if (width) *width = static_cast<unsigned short>(w);
    if (height) *height = static_cast<unsigned short>(h);
    if (pixels) pixels = pad_for_mipmaps(pixels, w, h);
    if (!pixels) {
        std::printf("!! Couldn't load texture `%s'~\n", name);
        return 0;
    }

    texture_cache_entry* entry = new (std::nothrow) texture_cache_entry;
    if (!entry) {
        std::free(pixels);
        std::printf("!! Couldn't load texture `%s'~\n", name);
        return 0;
    }
    entry->name = name;
    entry->path = path;
    entry->pixels = pixels;
    entry->width = w;
    entry->height = h;
    entry->tex_id = 0;
    entry->next = texture_cache;
    texture_cache = entry;

    glGenTextures(1, &entry->tex_id);
    std::printf("Created texture %u for %s\n", entry->tex_id, name);
    glBindTexture(GL_TEXTURE_2D, entry->tex_id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeat_s ? GL_REPEAT : GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeat_t ? GL_REPEAT : GL_CLAMP);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const int result = gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    const GLubyte* text = gluErrorString(GLenum(result));
    std::printf("Build MipMap(%d %d) returns %d = %s (%d)\n", w, h, result,
                text ? reinterpret_cast<const char*>(text) : "", result);
    return entry->tex_id;
}
