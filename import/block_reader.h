// Internal to import/: reads an open stream in large blocks so that the 3DS
// reader decodes from memory, while every read and skip succeeds or fails
// exactly where a read of that one field with fread, or an fseek, would.
#ifndef ZOX_IMPORT_BLOCK_READER_H
#define ZOX_IMPORT_BLOCK_READER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

class block_reader {
public:
    explicit block_reader(FILE* file);
    block_reader(const block_reader&) = delete;
    block_reader& operator=(const block_reader&) = delete;

    // The next n bytes, consumed, or null when the stream ends before them
    // (what is left is consumed then, as a short fread would).
    const uint8_t* take(size_t n) {
        if (end_ - pos_ >= n) {
            const uint8_t* p = buf_.data() + pos_;
            pos_ += n;
            return p;
        }
        return take_slow(n);
    }

    // Moves n bytes forward; false when the stream cannot seek there. A stream
    // that cannot seek at all (a pipe) fails every skip, as fseek would.
    bool skip(uint64_t n);

    // Offset of the next byte to be read.
    uint64_t position() const { return file_pos_ - (end_ - pos_); }
    // Size of the file, or UINT64_MAX when the stream is not a regular file.
    uint64_t size() const { return size_; }

private:
    const uint8_t* take_slow(size_t n);

    FILE* file_;
    std::vector<uint8_t> buf_;
    size_t pos_ = 0;         // next byte in buf_
    size_t end_ = 0;         // end of the valid bytes in buf_
    uint64_t file_pos_ = 0;  // stream offset of buf_[end_]
    uint64_t size_;
    bool seekable_ = true;
    bool eof_ = false;
};

#endif
