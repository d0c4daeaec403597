#include "import/block_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {
// Large enough for the biggest fixed-size field group of a 3DS chunk (65,535
// vertices of 12 bytes), so such a group is always contiguous.
const size_t block_size = size_t(1) << 20;
}  // namespace

block_reader::block_reader(FILE* file) : file_(file), size_(UINT64_MAX) {
    struct stat st;
    if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode))
        size_ = uint64_t(st.st_size);
    else
        seekable_ = lseek(fileno(file), 0, SEEK_CUR) != -1;
    const long at = std::ftell(file);
    file_pos_ = at > 0 ? uint64_t(at) : 0;
}

const uint8_t* block_reader::take_slow(size_t n) {
    // Keep what is left, then read whole blocks behind it. A small file gets a
    // buffer of its own size.
    const size_t left = end_ - pos_;
    uint64_t want = block_size;
    if (size_ != UINT64_MAX) {
        const uint64_t rest = size_ > file_pos_ ? size_ - file_pos_ : 0;
        if (left + rest < want) want = left + rest;
    }
    if (want < n) want = n;
    if (buf_.size() < want) buf_.resize(size_t(want));
    if (left && pos_) std::memmove(buf_.data(), buf_.data() + pos_, left);
    pos_ = 0;
    end_ = left;
    while (end_ < n && !eof_) {
        const size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, file_);
        end_ += got;
        file_pos_ += got;
        if (got == 0) eof_ = true;
    }
    if (end_ < n) {
        pos_ = end_;
        return nullptr;
    }
    pos_ = n;
    return buf_.data();
}

bool block_reader::skip(uint64_t n) {
    if (!seekable_) return false;
    const size_t left = end_ - pos_;
    if (n <= left) {
        pos_ += size_t(n);
        return true;
    }
    const uint64_t rest = n - left;
    pos_ = end_ = 0;
    // A regular file seeks past its end like fseek does; the next read fails.
    if (rest > uint64_t(INT64_MAX) || fseeko(file_, off_t(rest), SEEK_CUR) != 0) return false;
    file_pos_ += rest;
    eof_ = false;
    return true;
}
