#pragma once

#include <string>
#include <string_view>

#include "core/engine/gzip_file.h"

struct libdeflate_compressor;

namespace keelvault {

// Packs whole blocks, each into a complete gzip member of its own, so that
// several threads (each with a compressor of its own) can pack the blocks of
// one file side by side; the members written one after the other are read
// by `gzip -d` and GzipInflater as one stream.
class GzipMemberCompressor {
public:
    // `level` 1..9; ok() is false for another level or when there is no
    // memory for the compressor.
    explicit GzipMemberCompressor(int level);
    ~GzipMemberCompressor();
    GzipMemberCompressor(const GzipMemberCompressor&) = delete;
    GzipMemberCompressor& operator=(const GzipMemberCompressor&) = delete;

    bool ok() const { return ok_; }
    // Replaces `out` with one gzip member holding `input` (an empty member
    // for empty input).
    bool pack(std::string_view input, std::string& out);

private:
    int level_;
    bool ok_ = false;
    libdeflate_compressor* fast_ = nullptr;
    GzipDeflater zlib_;
};

}  // namespace keelvault
