// Internal to import/: the OBJ and glTF readers behind load_model, and the
// rules they share for the files a model names.
#ifndef ZOX_IMPORT_MODEL_READERS_H
#define ZOX_IMPORT_MODEL_READERS_H

#include <zox/foundation.h>

#include <cstddef>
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

// The folder of a model file ("." for a bare name), without a trailing '/'.
std::string model_folder(const char* fname);

// Each fills an emptied model as load_3ds does; `unused` (may be null)
// receives a line per kind of content the library does not use.
bool load_obj_file(const char* fname, const std::vector<unsigned char>& bytes,
                   const std::vector<std::string>& texture_dirs, zox_mdata* model,
                   std::vector<std::string>* unused);
bool load_gltf_file(const char* fname, const std::vector<unsigned char>& bytes,
                    const std::vector<std::string>& texture_dirs, zox_mdata* model,
                    std::vector<std::string>* unused);

#endif
