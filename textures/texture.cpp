// The texture loader: names to files in the search directories, files to RGBA
// pixels by extension, pixels to mipmapped OpenGL textures, kept in a cache by
// the name as given, the extra directories it was found in and what it is for
// (a colour map, or a bump map made from heights at one amount).
#include <zox/textures.h>

#include "textures/texture_loader.h"

#include "foundation/log_sink.h"
#include "textures/gl_current.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

const char* const image_extensions[6] = {".TGA", ".BMP", ".GIF", ".PNG", ".JPEG", ".JPG"};
const char* const texture_search_dirs[2] = {".", "Data"};
texture_cache_entry* texture_cache = nullptr;

namespace {

// The cache's entries by name, oldest first, so that a lookup among thousands
// of textures looks only at those of its name.
std::unordered_map<std::string, std::vector<texture_cache_entry*>>& cache_index() {
    static std::unordered_map<std::string, std::vector<texture_cache_entry*>> index;
    return index;
}

// The newest entry of `name` that `fits`, or null.
template <class FITS>
const texture_cache_entry* newest_cached(const char* name, FITS fits) {
    if (!name) return nullptr;
    const auto it = cache_index().find(name);
    if (it == cache_index().end()) return nullptr;
    for (auto e = it->second.rbegin(); e != it->second.rend(); ++e)
        if (fits(**e)) return *e;
    return nullptr;
}

// A joined path of "." or "Data" holds at most this many characters.
constexpr size_t MAX_JOINED_PATH = 199;
// An extra directory is often the absolute folder of a model: its joined paths
// may be as long as the system opens.
constexpr size_t MAX_EXTRA_JOINED_PATH = PATH_MAX - 1;

typedef unsigned char* (*image_reader)(const char* path, int* width, int* height);

unsigned char* read_tga(const char* path, int* width, int* height) { return load_tga(path, 4, width, height); }

const image_reader readers[6] = {read_tga, load_bmp_rgba, load_gif_rgba, load_png_rgba, load_jpeg_rgba, load_jpeg_rgba};

// What the reader of `type` answers for a file that does not exist, without
// trying to open it: the TGA reader records that it could not open the file
// (as it does for no path at all), the others print their failure line.
unsigned char* refuse_absent(int type, int* width, int* height) {
    if (type == 0) return load_tga(nullptr, 4, width, height);
    zox_log::progress_failure("Fail to load in image\n");
    return nullptr;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string lower(const std::string& s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// A folder's entries by their lower-case names, each the first in byte order
// of the entries that differ only in case.
typedef std::unordered_map<std::string, std::string> listing;

size_t listings_read = 0;
int search_scopes = 0;
std::unordered_map<std::string, listing> kept_listings;  // while a scope is open
std::unordered_set<std::string> missing_in_scope;        // names no search found, while a scope is open

listing read_listing(const std::string& dir) {
    listing out;
    ++listings_read;
    // One descriptor and a buffer on the stack: opendir's buffer (32 KiB of
    // fresh heap, and an fstat) costs more than a small folder's entries.
    const int fd = open(dir.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return out;
    alignas(dirent64) char buf[8192];
    for (ssize_t n; (n = getdents64(fd, buf, sizeof buf)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const dirent64* e = reinterpret_cast<const dirent64*>(buf + at);
            at += e->d_reclen;
            std::string& best = out[lower(e->d_name)];
            if (best.empty() || best > e->d_name) best = e->d_name;
        }
    }
    close(fd);
    return out;
}

// The entry of `dir` named `name` without regard to ASCII letter case, the
// first in byte order when several match; empty when none does. Inside a
// texture_search_scope each folder is read once.
std::string match_entry(const std::string& dir, const std::string& name) {
    if (search_scopes == 0) {
        const listing l = read_listing(dir);
        const auto it = l.find(lower(name));
        return it == l.end() ? std::string() : it->second;
    }
    auto kept = kept_listings.find(dir);
    if (kept == kept_listings.end()) kept = kept_listings.emplace(dir, read_listing(dir)).first;
    const auto it = kept->second.find(lower(name));
    return it == kept->second.end() ? std::string() : it->second;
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

// dir "/" name, without doubling the slash of the root.
std::string join(const std::string& dir, const std::string& name) {
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The file that `dir`/`rel` names: the exact path when it exists, else the path
// whose components match those of rel without regard to case. Empty when
// neither exists.
std::string resolve(const std::string& dir, const std::string& rel, const std::string& joined) {
    if (exists(joined)) return joined;
    std::string path = dir;
    const std::vector<std::string> parts = split_components(rel);
    bool as_spelled = true;  // every component so far exactly as rel spells it
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string exact = join(path, parts[i]);
        // The last component after exact ones is `joined` again, which was just
        // found absent.
        if (!(as_spelled && i + 1 == parts.size()) && exists(exact)) {
            path = exact;
            continue;
        }
        as_spelled = false;
        const std::string& part = parts[i];
        const std::string found = match_entry(path, part);
        if (found.empty()) return std::string();
        path = join(path, found);
    }
    return path;
}

// Where a directory is, to tell two spellings of one place apart from two
// places: the device and inode of the directory, or, when it does not exist, of
// its nearest existing ancestor together with the normalised rest of the
// spelling. So "Data", "./Data/" and the absolute spelling of the working
// folder's Data are one place whether Data exists or not.
struct dir_identity {
    dev_t dev;
    ino_t ino;
    std::string rest;
    bool operator==(const dir_identity& o) const { return dev == o.dev && ino == o.ino && rest == o.rest; }
};

// Inside a texture_search_scope (one load, in one working folder) each
// spelling of a folder is identified once, and each of the paths identifying
// looks at is stat'ed once ("Data" and the model's Data fall back on "." and
// the model's folder, which are identified themselves): every search of the
// load would otherwise stat the same folders again.
struct place {
    bool found;
    dev_t dev;
    ino_t ino;
};
std::unordered_map<std::string, place> kept_places;
std::unordered_map<std::string, dir_identity> kept_identities;

place place_of(const std::string& path) {
    if (search_scopes > 0) {
        const auto kept = kept_places.find(path);
        if (kept != kept_places.end()) return kept->second;
    }
    struct stat st;
    const place p = stat(path.c_str(), &st) == 0 ? place{true, st.st_dev, st.st_ino} : place{false, 0, 0};
    if (search_scopes > 0) kept_places.emplace(path, p);
    return p;
}

dir_identity identify_now(const std::string& dir) {
    const bool absolute = !dir.empty() && dir[0] == '/';
    const std::vector<std::string> parts = split_components(dir);
    for (size_t k = parts.size() + 1; k-- > 0;) {
        std::string prefix = absolute ? "/" : ".";
        for (size_t i = 0; i < k; ++i) prefix = join(prefix, parts[i]);
        const place at = place_of(prefix);
        if (!at.found) continue;
        dir_identity id{at.dev, at.ino, std::string()};
        for (size_t i = k; i < parts.size(); ++i) id.rest += "/" + parts[i];
        return id;
    }
    // Not even the root or the working folder answers: the spelling alone.
    dir_identity id{0, 0, absolute ? "/" : "."};
    for (const std::string& p : parts) id.rest += "/" + p;
    return id;
}

dir_identity identify(const std::string& dir) {
    if (search_scopes == 0) return identify_now(dir);
    auto kept = kept_identities.find(dir);
    if (kept == kept_identities.end()) kept = kept_identities.emplace(dir, identify_now(dir)).first;
    return kept->second;
}

struct search_dir {
    std::string dir;    // as joined with the name
    size_t max_joined;  // longer joined paths are not tried
    bool extra;         // one of the caller's directories, not "." or "Data"
    bool absent;        // the folder does not exist: nothing in it is looked up
};

// "." and "Data", then each extra directory that is not a place already in the
// list, in order. "" is the working folder; trailing slashes are dropped.
std::vector<search_dir> search_dirs(const std::vector<std::string>& extra_dirs) {
    std::vector<search_dir> dirs;
    std::vector<dir_identity> seen;
    // An identity with a rest is that of an ancestor: the folder itself is not there.
    for (const char* dir : texture_search_dirs) {
        seen.push_back(identify(dir));
        dirs.push_back({dir, MAX_JOINED_PATH, false, !seen.back().rest.empty()});
    }
    for (const std::string& given : extra_dirs) {
        const dir_identity id = identify(given);
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
        seen.push_back(id);
        std::string dir = given.empty() ? std::string(".") : given;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        dirs.push_back({dir, MAX_EXTRA_JOINED_PATH, true, !id.rest.empty()});
    }
    return dirs;
}

// The folder part of a path as dirname gives it: "." for a bare file name, "/"
// for a file in the root.
std::string folder_of(const std::string& path) {
    std::string s = path;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    const size_t slash = s.rfind('/');
    if (slash == std::string::npos) return ".";
    s.erase(slash);
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s.empty() ? std::string("/") : s;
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
    zox_log::progress_failure("Not supported image format...\n");
    return -1;
}

std::string texture_dirs_context(const std::vector<std::string>& extra_dirs) {
    // Each directory prefixed by its length: no two lists give one text.
    std::string context;
    for (const std::string& dir : extra_dirs) context += std::to_string(dir.size()) + ":" + dir;
    return context;
}

std::vector<std::string> model_texture_dirs(const char* model_path, const char* tex_path) {
    const std::string folder = folder_of(model_path ? model_path : "");
    std::vector<std::string> dirs = {folder, join(folder, "Data")};
    struct stat st;
    if (tex_path && *tex_path && stat(tex_path, &st) == 0 && S_ISDIR(st.st_mode)) dirs.push_back(tex_path);
    return dirs;
}

const texture_cache_entry* find_cached_texture(const char* name, const std::string& context, texture_use use) {
    return newest_cached(name, [&](const texture_cache_entry& e) {
        return e.use == use && (e.context.empty() || e.context == context);
    });
}

unsigned int load_texture(const char* name, unsigned short* width, unsigned short* height, bool repeat_s,
                          bool repeat_t) {
    return load_texture_in(name, std::vector<std::string>(), width, height, repeat_s, repeat_t);
}

namespace {

// The entry load_texture_for would answer with: for a bump map made from
// heights, only one made with the same amount.
const texture_cache_entry* cached(const char* name, const std::string& context, texture_use use, float amount) {
    return newest_cached(name, [&](const texture_cache_entry& e) {
        return e.use == use && (e.context.empty() || e.context == context) &&
               !(e.from_heights && e.bump_amount != amount);
    });
}

unsigned int make_texture(texture_use use, float amount, const char* name, const std::string& context,
                          const std::string& path, unsigned char* pixels, int w, int h, unsigned short* width,
                          unsigned short* height, bool repeat_s, bool repeat_t);

unsigned int load_texture_for(texture_use use, float amount, const char* name,
                              const std::vector<std::string>& extra_dirs, unsigned short* width, unsigned short* height,
                              bool repeat_s, bool repeat_t) {
    if (!gl_context_current("load_texture")) return 0;
    const std::string context = texture_dirs_context(extra_dirs);
    if (const texture_cache_entry* hit = cached(name, context, use, amount)) {
        glBindTexture(GL_TEXTURE_2D, hit->tex_id);
        if (width) *width = static_cast<unsigned short>(hit->width);
        if (height) *height = static_cast<unsigned short>(hit->height);
        return hit->tex_id;
    }

    // Within one load a name that was searched for in vain is not searched for
    // again (a model may name one missing map from many materials).
    const std::string missing_key = std::to_string(int(use)) + ":" + std::to_string(amount) + ":" + context + "\n" +
                                    (name ? name : "");
    if (search_scopes > 0 && missing_in_scope.count(missing_key)) {
        zox_log::progress_failure("!! Couldn't load texture `%s'~\n", name);
        return 0;
    }
    const int type = texture_file_type(name);
    if (type < 0 || type > 5) {
        zox_log::progress_failure("!! Unrecognize type of image `%s'~\n", name ? name : "(null)");
        return 0;
    }

    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    std::string path;
    bool in_extra = false;
    const std::vector<search_dir> dirs = search_dirs(extra_dirs);
    for (const std::string& candidate : candidate_names(name)) {
        for (const search_dir& d : dirs) {
            const std::string joined = join(d.dir, candidate);
            if (joined.size() > d.max_joined) {
                // A cut path would name some other file: this one is not tried.
                zox_log::progress("Trying: `%s'\n", joined.substr(0, d.max_joined).c_str());
                continue;
            }
            zox_log::progress("Trying: `%s'\n", joined.c_str());
            const std::string found = d.absent ? std::string() : resolve(d.dir, candidate, joined);
            path = found.empty() ? joined : found;
            w = h = 0;
            pixels = found.empty() ? refuse_absent(type, &w, &h) : readers[type](path.c_str(), &w, &h);
            in_extra = d.extra;
            if (pixels) break;
        }
        if (pixels) break;
    }

    if (!pixels && search_scopes > 0) missing_in_scope.insert(missing_key);
    return make_texture(use, amount, name, in_extra ? context : std::string(), path, pixels, w, h, width, height,
                        repeat_s, repeat_t);
}

// Turns decoded pixels (or null: a failure) into a cached texture: a bump map
// made from heights first, then padded for the mipmaps and handed to OpenGL.
unsigned int make_texture(texture_use use, float amount, const char* name, const std::string& context,
                          const std::string& path, unsigned char* pixels, int w, int h, unsigned short* width,
                          unsigned short* height, bool repeat_s, bool repeat_t) {
    if (width) *width = static_cast<unsigned short>(w);
    if (height) *height = static_cast<unsigned short>(h);
    const bool from_heights = use == texture_use::bump && pixels && !is_normal_map(pixels, w, h);
    if (from_heights) heights_to_normal_map(pixels, w, h, amount);
    if (pixels) pixels = pad_for_mipmaps(pixels, w, h);
    if (!pixels) {
        zox_log::progress_failure("!! Couldn't load texture `%s'~\n", name);
        return 0;
    }

    texture_cache_entry* entry = new (std::nothrow) texture_cache_entry;
    try {
        if (entry) {
            entry->name = name;
            cache_index()[entry->name].push_back(entry);
        }
    } catch (const std::bad_alloc&) {
        delete entry;
        entry = nullptr;
    }
    if (!entry) {
        std::free(pixels);
        zox_log::progress_failure("!! Couldn't load texture `%s'~\n", name);
        return 0;
    }
    // Found in "." or "Data", the texture is the one any caller would find.
    entry->context = context;
    entry->path = path;
    entry->pixels = pixels;
    entry->width = w;
    entry->height = h;
    entry->tex_id = 0;
    entry->use = use;
    entry->from_heights = from_heights;
    entry->bump_amount = from_heights ? amount : 0;
    entry->next = texture_cache;
    texture_cache = entry;

    glGenTextures(1, &entry->tex_id);
    zox_log::progress("Created texture %u for %s\n", entry->tex_id, name);
    glBindTexture(GL_TEXTURE_2D, entry->tex_id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeat_s ? GL_REPEAT : GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeat_t ? GL_REPEAT : GL_CLAMP);
    int result = 0;
    {
        const tight_unpack unpack;
        result = gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    const GLubyte* text = gluErrorString(GLenum(result));
    // A failed build still leaves the texture, as loaded as it could be.
    (result ? zox_log::progress_failure : zox_log::progress)("Build MipMap(%d %d) returns %d = %s (%d)\n", w, h, result,
                                                             text ? reinterpret_cast<const char*>(text) : "", result);
    // OpenGL holds the picture now; a copy kept here would double what every
    // texture costs for the life of the process.
    std::free(entry->pixels);
    entry->pixels = nullptr;
    return entry->tex_id;
}

}  // namespace

unsigned int load_texture_in(const char* name, const std::vector<std::string>& extra_dirs, unsigned short* width,
                             unsigned short* height, bool repeat_s, bool repeat_t) {
    return load_texture_for(texture_use::colour, 0, name, extra_dirs, width, height, repeat_s, repeat_t);
}

unsigned int load_bump_texture_in(const char* name, const std::vector<std::string>& extra_dirs, float amount,
                                  unsigned short* width, unsigned short* height, bool repeat_s, bool repeat_t) {
    return load_texture_for(texture_use::bump, amount, name, extra_dirs, width, height, repeat_s, repeat_t);
}

// The cache context of images from memory: no list of folders gives it, so
// no search by file name ever answers with one of them.
const char* const memory_context = "\x01memory";

unsigned int load_texture_from_memory(const char* name, const unsigned char* bytes, size_t size, bool bump,
                                      float amount, unsigned short* width, unsigned short* height, bool repeat_s,
                                      bool repeat_t) {
    if (width) *width = 0;
    if (height) *height = 0;
    if (!name || !bytes || !gl_context_current("load_texture_from_memory")) return 0;
    const texture_use use = bump ? texture_use::bump : texture_use::colour;
    if (const texture_cache_entry* hit = cached(name, memory_context, use, amount)) {
        if (hit->context == memory_context) {
            glBindTexture(GL_TEXTURE_2D, hit->tex_id);
            if (width) *width = static_cast<unsigned short>(hit->width);
            if (height) *height = static_cast<unsigned short>(hit->height);
            return hit->tex_id;
        }
    }
    static const unsigned char png_magic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    image_reader reader = nullptr;
    if (size >= 8 && std::memcmp(bytes, png_magic, 8) == 0)
        reader = load_png_rgba;
    else if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        reader = load_jpeg_rgba;
    if (!reader) {
        zox_log::progress_failure("!! Image `%s' is neither PNG nor JPEG~\n", name);
        return 0;
    }
    // The decoders and their header checks read files: the bytes become an
    // anonymous file in memory, read through its descriptor's path.
    const int fd = memfd_create("zox-image", MFD_CLOEXEC);
    if (fd < 0) {
        zox_log::progress_failure("!! Couldn't load texture `%s'~\n", name);
        return 0;
    }
    size_t put = 0;
    while (put < size) {
        const ssize_t n = write(fd, bytes + put, size - put);
        if (n <= 0) break;
        put += size_t(n);
    }
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (put == size) pixels = reader(path.c_str(), &w, &h);
    close(fd);
    return make_texture(use, amount, name, memory_context, name, pixels, w, h, width, height, repeat_s, repeat_t);
}

void release_textures() {
    const bool current = glGetString(GL_VERSION) != nullptr;
    cache_index().clear();
    while (texture_cache_entry* e = texture_cache) {
        texture_cache = e->next;
        if (current && e->tex_id) glDeleteTextures(1, &e->tex_id);
        std::free(e->pixels);
        delete e;
    }
}

namespace {

bool describe(const texture_cache_entry* e, zox_texture_file* out) {
    if (!e || !out) return e != nullptr;
    out->path = e->path.c_str();
    out->width = e->width;
    out->height = e->height;
    out->tex_id = e->tex_id;
    return true;
}

}  // namespace

bool find_texture(const char* name, zox_texture_file* out) { return describe(find_cached_texture(name), out); }

bool find_model_texture(const char* name, const char* model_path, const char* tex_path, bool bump,
                        zox_texture_file* out) {
    const std::string context = texture_dirs_context(model_texture_dirs(model_path, tex_path));
    return describe(find_cached_texture(name, context, bump ? texture_use::bump : texture_use::colour), out);
}

texture_search_scope::texture_search_scope() { ++search_scopes; }

texture_search_scope::~texture_search_scope() {
    if (--search_scopes == 0) {
        kept_listings.clear();
        kept_identities.clear();
        kept_places.clear();
        missing_in_scope.clear();
    }
}

size_t texture_folder_listings_read() { return listings_read; }
