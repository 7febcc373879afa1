/*
 * Packs each block into a gzip member of its own. It uses libdeflate when that is built in, and
 * otherwise a GzipDeflater that is begun and finished on each call. The constructor sets ok_ once,
 * and pack clears out before checking it.
 */
#include "core/engine/gzip_members.h"

#ifdef KEELVAULT_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace keelvault {

GzipMemberCompressor::GzipMemberCompressor(int level) : level_(level) {
    if (level < 1 || level > 9) return;
#ifdef KEELVAULT_HAVE_LIBDEFLATE
    fast_ = libdeflate_alloc_compressor(level);
    ok_ = fast_ != nullptr;
#else
    ok_ = true;
#endif
}

GzipMemberCompressor::~GzipMemberCompressor() {
#ifdef KEELVAULT_HAVE_LIBDEFLATE
    if (fast_) libdeflate_free_compressor(fast_);
#endif
}

bool GzipMemberCompressor::pack(std::string_view input, std::string& out) {
    out.clear();
    if (!ok_) return false;
#ifdef KEELVAULT_HAVE_LIBDEFLATE
    // The bound sizes out for the worst case, so a single call suffices; a result of 0 means
    // failure.
    out.resize(libdeflate_gzip_compress_bound(fast_, input.size()));
    const size_t made = libdeflate_gzip_compress(fast_, input.data(), input.size(), out.data(), out.size());
    out.resize(made);
    return made != 0;
#else
    return zlib_.begin(level_) && zlib_.add(input, out) && zlib_.finish(out);
#endif
}

}  // namespace keelvault
