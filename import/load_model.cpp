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

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

bool model_relative_name_ok(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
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

model_file::~model_file() { close(); }

void model_file::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    left_ = 0;
    setg(nullptr, nullptr, nullptr);
    std::vector<unsigned char>().swap(bytes_);
}

bool model_file::open(const char* path, size_t max_bytes, std::string* why) {
    bool not_regular = false;
    fd_ = zox_files::open_regular(path, &not_regular);
    if (fd_ < 0) {
        *why = not_regular ? "is not a regular file" : "can't be opened";
        return false;
    }
    struct stat st;
    if (fstat(fd_, &st) != 0 || st.st_size < 0 || uint64_t(st.st_size) > max_bytes) {
        *why = "is larger than the readers take";
        return false;
    }
    left_ = uint64_t(st.st_size);
    read_more();
    return true;
}

size_t model_file::read_some(unsigned char* to, size_t n) {
    n = size_t(std::min<uint64_t>(n, left_));
    size_t got = 0;
    while (got < n) {
        const ssize_t r = read(fd_, to + got, n - got);
        if (r <= 0) {
            left_ = 0;  // an error or a file cut short: what was read is the file
            break;
        }
        got += size_t(r);
    }
    left_ -= std::min<uint64_t>(left_, got);
    return got;
}

bool model_file::read_more() {
    if (left_ == 0) return false;
    const size_t at = bytes_.size(), n = size_t(std::min<uint64_t>(PIECE, left_));
    try {
        bytes_.resize(at + n);
    } catch (const std::exception&) {
        return false;
    }
    bytes_.resize(at + read_some(bytes_.data() + at, n));
    return bytes_.size() > at;
}

bool model_file::read_rest(std::string* why) {
    const size_t at = bytes_.size();
    try {
        bytes_.resize(at + size_t(left_));
    } catch (const std::exception&) {
        *why = "can't be held in memory";
        return false;
    }
    bytes_.resize(at + read_some(bytes_.data() + at, bytes_.size() - at));
    return true;
}

model_file::int_type model_file::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!streaming_) {
        streaming_ = true;
        if (!bytes_.empty()) {
            char* p = reinterpret_cast<char*>(bytes_.data());
            setg(p, p, p + bytes_.size());
            return traits_type::to_int_type(*p);
        }
    }
    // The bytes read at first are done with; the pieces share one buffer.
    std::vector<unsigned char>().swap(bytes_);
    piece_.resize(PIECE);
    const size_t n = read_some(piece_.data(), piece_.size());
    char* p = reinterpret_cast<char*>(piece_.data());
    setg(p, p, p + n);
    return n ? traits_type::to_int_type(*p) : traits_type::eof();
}

bool read_regular_file(const char* path, size_t max_bytes, std::vector<unsigned char>& out, std::string* why) {
    model_file f;
    if (!f.open(path, max_bytes, why) || !f.read_rest(why)) return false;
    out.swap(f.bytes());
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

bool blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The reader for what the file holds, from its first bytes: those read at open
// and, while they are all blank, more.
model_kind kind_of(const char* fname, model_file& file) {
    const std::vector<unsigned char>& b = file.bytes();
    if (b.size() >= zox_3ds::CHUNK_HEADER_SIZE && (b[0] | b[1] << 8) == zox_3ds::MAIN) return model_kind::three_ds;
    if (b.size() >= 4 && std::memcmp(b.data(), "glTF", 4) == 0) return model_kind::glb;
    size_t i = 0;
    if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) i = 3;  // UTF-8 mark
    for (;;) {
        while (i < b.size() && blank(b[i])) ++i;
        if (i < b.size() || !file.read_more()) break;
    }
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
    model_file file;
    std::string why;
    // A file named *.3ds that cannot be read or is no other format goes to the
    // 3DS reader, which says why in its own words, as it always has.
    auto unreadable = [&] {
        if (has_extension(fname, ".3ds")) return load_3ds(fname, tex_path, model);
        mdata_logger.log_msg("load_model(): %s %s", fname, why.c_str());
        return false;
    };
    if (!file.open(fname, ZOX_MODEL_MAX_BYTES, &why)) return unreadable();
    const model_kind kind = kind_of(fname, file);
    if (kind == model_kind::three_ds || (kind == model_kind::unknown && has_extension(fname, ".3ds"))) {
        file.close();
        return load_3ds(fname, tex_path, model);
    }
    if (kind == model_kind::unknown) {
        mdata_logger.log_msg("load_model(): %s is neither 3DS, glTF nor OBJ", fname);
        return false;
    }
    // OBJ text is parsed as it is read; glTF is taken whole.
    if (kind != model_kind::obj && !file.read_rest(&why)) return unreadable();
    clear_mdata(model);
    model->meshes.clear();
    const texture_search_scope one_listing_per_folder;
    const std::vector<std::string> dirs = model_texture_dirs(fname, tex_path);
    // The libraries underneath allocate as they parse; the library throws nothing.
    try {
        if (kind == model_kind::obj) {
            std::istream text(&file);
            return load_obj_file(fname, text, dirs, model, unused);
        }
        return load_gltf_file(fname, file.bytes(), dirs, model, unused);
    } catch (const std::exception& e) {
        mdata_logger.log_msg("load_model(): %s: %s", fname, e.what());
        return false;
    }
}

bool load_model(const char* fname, zox_mdata* model) { return load_model(fname, "", model, nullptr); }
