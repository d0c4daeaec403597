// Internal to import/: the OBJ and glTF readers behind load_model, and the
// rules they share for the files a model names.
#ifndef ZOX_IMPORT_MODEL_READERS_H
#define ZOX_IMPORT_MODEL_READERS_H

#include <zox/foundation.h>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

// Largest model file (and largest file it names: an MTL library, a .bin
// buffer) the readers take; larger ones are refused before they are read.
constexpr size_t ZOX_MODEL_MAX_BYTES = size_t(256) << 20;
// Most faces, and most vertices, a model may give in all (a glTF node tree can
// place one mesh many times): past this the records alone (some 60 bytes a
// face, 90 a vertex) would outgrow the memory the library is meant to run in.
constexpr size_t ZOX_MODEL_MAX_ELEMENTS = size_t(4) << 20;

// Whether a name that a model file gives for another file may be opened: a
// relative path with no empty, "." or ".." step that climbs out, no
// backslash and no NUL. Absolute paths and any ".." step are refused.
bool model_relative_name_ok(const std::string& name);

// The whole regular file at path into out, when it holds at most max_bytes;
// false otherwise with *why set to a short reason.
bool read_regular_file(const char* path, size_t max_bytes, std::vector<unsigned char>& out, std::string* why);

// A model file read front to back in pieces. As a stream buffer it gives the
// bytes read so far and then the rest of the file, a piece at a time into one
// buffer: a text of many megabytes that is parsed line by line need not sit in
// memory whole (a first load pays for every fresh page it touches). It reads
// no more than the size the file had when it was opened; a file that shrank
// meanwhile is taken as it was read.
class model_file : public std::streambuf {
public:
    model_file() = default;
    ~model_file() override;
    model_file(const model_file&) = delete;
    model_file& operator=(const model_file&) = delete;

    // Opens the regular file at path when it holds at most max_bytes, and
    // reads its first piece; false otherwise with *why set to a short reason.
    bool open(const char* path, size_t max_bytes, std::string* why);
    // Reads the next piece onto bytes(); false at the end of the file.
    bool read_more();
    // Reads all that is left onto bytes(); false with *why set when it can't
    // be held in memory.
    bool read_rest(std::string* why);
    std::vector<unsigned char>& bytes() { return bytes_; }
    // Closes the file and drops the bytes read.
    void close();

protected:
    int_type underflow() override;

private:
    static constexpr size_t PIECE = size_t(256) << 10;
    // Up to n bytes of the file after those read; 0 at its end.
    size_t read_some(unsigned char* to, size_t n);

    int fd_ = -1;
    uint64_t left_ = 0;  // bytes still to read, of the size at open
    std::vector<unsigned char> bytes_;
    std::vector<unsigned char> piece_;
    bool streaming_ = false;  // bytes_ given to the stream; pieces follow
};

// The folder of a model file ("." for a bare name), without a trailing '/'.
std::string model_folder(const char* fname);

// Each fills an emptied model as load_3ds does; `unused` (may be null)
// receives a line per kind of content the library does not use.
// The OBJ reader takes its text as a stream, the glTF reader the whole file
// (and releases it once parsed).
bool load_obj_file(const char* fname, std::istream& text, const std::vector<std::string>& texture_dirs,
                   zox_mdata* model, std::vector<std::string>* unused);
bool load_gltf_file(const char* fname, std::vector<unsigned char>& bytes, const std::vector<std::string>& texture_dirs,
                    zox_mdata* model, std::vector<std::string>* unused);

#endif
