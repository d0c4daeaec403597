// load_model: the reader chosen by what the file holds (a 3DS main chunk, glTF's
// binary magic or a JSON object), OBJ by the name's extension, and the rules
// for the files a model names.
#include <zox/chunks_3ds.h>
#include <zox/import.h>

#include "foundation/regular_file.h"
#include "import/mdata_log.h"
#include "import/model_readers.h"
#include "textures/texture_loader.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

bool model_relative_name_ok(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

bool read_regular_file(const char* path, size_t max_bytes, std::vector<unsigned char>& out, std::string* why) {
    bool not_regular = false;
    const int fd = zox_files::open_regular(path, &not_regular);
    if (fd < 0) {
        *why = not_regular ? "is not a regular file" : "can't be opened";
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 0 || uint64_t(st.st_size) > max_bytes) {
        close(fd);
        *why = "is larger than the readers take";
        return false;
    }
    try {
        out.resize(size_t(st.st_size));
    } catch (const std::exception&) {
        close(fd);
        *why = "can't be held in memory";
        return false;
    }
    size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = read(fd, out.data() + got, out.size() - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);
    // A file that shrank while it was read is taken as it was read.
    out.resize(got);
    return true;
}

std::string model_folder(const char* fname) {
    const char* slash = std::strrchr(fname, '/');
    if (!slash) return ".";
    if (slash == fname) return "/";
    return std::string(fname, size_t(slash - fname));
}

namespace {

enum class model_kind { three_ds, gltf, glb, obj, unknown };

bool has_extension(const char* fname, const char* ext) {
    const size_t n = std::strlen(fname), e = std::strlen(ext);
    return n > e && strcasecmp(fname + n - e, ext) == 0;
}

model_kind kind_of(const char* fname, const std::vector<unsigned char>& b) {
    if (b.size() >= zox_3ds::CHUNK_HEADER_SIZE && (b[0] | b[1] << 8) == zox_3ds::MAIN) return model_kind::three_ds;
    if (b.size() >= 4 && std::memcmp(b.data(), "glTF", 4) == 0) return model_kind::glb;
    size_t i = 0;
    if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) i = 3;  // UTF-8 mark
    while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\r' || b[i] == '\n')) ++i;
    if (i < b.size() && b[i] == '{') return model_kind::gltf;
    if (has_extension(fname, ".obj")) return model_kind::obj;
    return model_kind::unknown;
}

}  // namespace

bool load_model(const char* fname, const char* tex_path, zox_mdata* model, std::vector<std::string>* unused) {
    if (!fname || !tex_path || !model) {
        mdata_logger.log_msg("load_model(): null pointer for fname/tex_path/model");
        return false;
    }
    if (unused) unused->clear();
    std::vector<unsigned char> bytes;
    std::string why;
    // A file named *.3ds that cannot be read or is no other format goes to the
    // 3DS reader, which says why in its own words, as it always has.
    if (!read_regular_file(fname, ZOX_MODEL_MAX_BYTES, bytes, &why)) {
        if (has_extension(fname, ".3ds")) return load_3ds(fname, tex_path, model);
        mdata_logger.log_msg("load_model(): %s %s", fname, why.c_str());
        return false;
    }
    const model_kind kind = kind_of(fname, bytes);
    if (kind == model_kind::three_ds || (kind == model_kind::unknown && has_extension(fname, ".3ds"))) {
        bytes.clear();
        bytes.shrink_to_fit();
        return load_3ds(fname, tex_path, model);
    }
    if (kind == model_kind::unknown) {
        mdata_logger.log_msg("load_model(): %s is neither 3DS, glTF nor OBJ", fname);
        return false;
    }
    clear_mdata(model);
    model->meshes.clear();
    const texture_search_scope one_listing_per_folder;
    const std::vector<std::string> dirs = model_texture_dirs(fname, tex_path);
    // The libraries underneath allocate as they parse; the library throws nothing.
    try {
        if (kind == model_kind::obj) return load_obj_file(fname, bytes, dirs, model, unused);
        return load_gltf_file(fname, bytes, dirs, model, unused);
    } catch (const std::exception& e) {
        mdata_logger.log_msg("load_model(): %s: %s", fname, e.what());
        return false;
    }
}

bool load_model(const char* fname, zox_mdata* model) { return load_model(fname, "", model, nullptr); }
