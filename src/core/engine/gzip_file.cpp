/*
 * GzipDeflater wraps one zlib deflate stream in gzip framing. begin opens it, add feeds input
 * through run with no flush, and finish runs Z_FINISH and then releases the zlib state.
 * GzipInflater is a state machine over Start, Member, Between, Plain and Over. chooseNext reads
 * the first two bytes to decide whether a gzip member begins. Plain bytes are copied unchanged and
 * members are inflated. Over repeats its stored State on every later call. Both classes free zlib
 * only when active_ is set, and their destructors call reset, so an unfinished stream still
 * releases its memory.
 */
#include "core/engine/gzip_file.h"

#include <algorithm>

namespace keelvault {

namespace {

// Room zlib writes into per call before the output string grows.
constexpr size_t kOutputStep = 64 * 1024;
// windowBits 15 plus 16: a gzip header and trailer around the deflate data.
constexpr int kGzipWindowBits = 15 + 16;
// The default zlib memory level.
constexpr int kMemLevel = 8;

}  // namespace

GzipDeflater::~GzipDeflater() {
    reset();
}

// deflateEnd runs only while a stream is initialised, so a second reset, or a reset before any
// begin, does nothing.
void GzipDeflater::reset() {
    if (active_) deflateEnd(&stream_);
    active_ = false;
}

// Any member still open is dropped first, so calling begin again starts over instead of
// continuing.
bool GzipDeflater::begin(int level) {
    reset();
    if (level < 1 || level > 9) return false;
    // A zeroed z_stream leaves zalloc, zfree and opaque null, so zlib uses its own allocators.
    stream_ = z_stream{};
    if (deflateInit2(&stream_, level, Z_DEFLATED, kGzipWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    active_ = true;
    return true;
}

// Each pass grows out by kOutputStep, lets deflate write into the new tail, then shrinks out to
// what was written. For example, 100 KiB of output fills the first 64 KiB (avail_out 0, so it
// loops) and then 36 KiB, which leaves room and returns. Z_BUF_ERROR only means no progress and is
// not treated as failure.
bool GzipDeflater::run(std::string_view input, int flush, std::string& out) {
    if (!active_) return false;
    // zlib's next_in is non-const, but deflate only reads through it.
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream_.avail_in = static_cast<uInt>(input.size());
    for (;;) {
        const size_t used = out.size();
        out.resize(used + kOutputStep);
        stream_.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        stream_.avail_out = static_cast<uInt>(kOutputStep);
        const int code = deflate(&stream_, flush);
        out.resize(used + kOutputStep - stream_.avail_out);
        if (code == Z_STREAM_END) return true;
        if (code != Z_OK && code != Z_BUF_ERROR) return false;
        // Without Z_FINISH the input is taken whole once zlib leaves room unused.
        if (flush != Z_FINISH && stream_.avail_in == 0 && stream_.avail_out != 0) return true;
    }
}

// A 2.5 GiB input goes in as two 1 GiB pieces and then a 0.5 GiB remainder.
bool GzipDeflater::add(std::string_view input, std::string& out) {
    // zlib counts input in 32-bit units; a larger piece goes in parts.
    constexpr size_t kMaxPiece = 1u << 30;
    while (input.size() > kMaxPiece) {
        if (!run(input.substr(0, kMaxPiece), Z_NO_FLUSH, out)) return false;
        input.remove_prefix(kMaxPiece);
    }
    return run(input, Z_NO_FLUSH, out);
}

// The state is released even when finishing fails, so active() is false afterwards and the next
// begin starts clean.
bool GzipDeflater::finish(std::string& out) {
    const bool ok = run({}, Z_FINISH, out);
    reset();
    return ok;
}

GzipInflater::~GzipInflater() {
    reset();
}

// Mode goes back to Start, so the next unpack again decides between gzip and plain data.
void GzipInflater::reset() {
    if (active_) inflateEnd(&stream_);
    active_ = false;
    mode_ = Mode::Start;
}

// With fewer than two bytes and more input to come, the mode stays unchanged and unpack asks for
// more. At the end, empty input, or a lone byte after a member, means End. A lone byte at the very
// start falls through to the magic test, fails it, and becomes Plain. Non-gzip bytes become Plain
// at the start and End after a member, so trailing bytes are dropped. One inflate state serves
// every member and is rewound with inflateReset.
void GzipInflater::chooseNext(const char* in, size_t in_size, bool in_last) {
    const bool at_start = mode_ == Mode::Start;
    if (in_size < 2) {
        // Two bytes tell a member from anything else.
        if (!in_last) return;
        if (in_size == 0 || !at_start) {
            mode_ = Mode::Over;
            over_ = State::End;
            return;
        }
    }
    const bool magic =
        in_size >= 2 && static_cast<unsigned char>(in[0]) == 0x1f && static_cast<unsigned char>(in[1]) == 0x8b;
    if (!magic) {
        mode_ = at_start ? Mode::Plain : Mode::Over;
        over_ = State::End;
        return;
    }
    if (!active_) {
        stream_ = z_stream{};
        // windowBits 15 + 16 makes inflate accept gzip framing only.
        if (inflateInit2(&stream_, kGzipWindowBits) != Z_OK) {
            mode_ = Mode::Over;
            over_ = State::Damaged;
            return;
        }
        active_ = true;
    } else {
        inflateReset(&stream_);
    }
    mode_ = Mode::Member;
}

// Every case either returns or changes mode_ and loops, so one call can end a member, detect the
// next one and start inflating it. used and made count from zero for this call only.
GzipInflater::State GzipInflater::unpack(const char* in, size_t in_size, bool in_last, char* out, size_t out_size,
                                         size_t& used, size_t& made) {
    used = 0;
    made = 0;
    for (;;) {
        switch (mode_) {
            case Mode::Start:
            case Mode::Between: {
                // An unchanged mode means chooseNext is still waiting for a second byte.
                const Mode before = mode_;
                chooseNext(in + used, in_size - used, in_last);
                if (mode_ == before) return State::More;
                break;
            }
            case Mode::Plain: {
                // This copies as much as both buffers allow. With 10 bytes in and room for 4, it
                // copies 4 and returns More, and the other 6 wait for the next call.
                const size_t n = std::min(in_size - used, out_size - made);
                std::copy(in + used, in + used + n, out + made);
                used += n;
                made += n;
                // End is reached only once all input is copied and no more will come.
                if (used == in_size && in_last) {
                    mode_ = Mode::Over;
                    over_ = State::End;
                    break;
                }
                return State::More;
            }
            case Mode::Member: {
                // zlib counts in 32-bit units; what does not fit waits for the next call.
                const uInt in_piece = static_cast<uInt>(std::min<size_t>(in_size - used, 1u << 30));
                const uInt out_piece = static_cast<uInt>(std::min<size_t>(out_size - made, 1u << 30));
                stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in + used));
                stream_.avail_in = in_piece;
                stream_.next_out = reinterpret_cast<Bytef*>(out + made);
                stream_.avail_out = out_piece;
                const int code = inflate(&stream_, Z_NO_FLUSH);
                used += in_piece - stream_.avail_in;
                made += out_piece - stream_.avail_out;
                // After a member ends, the loop returns to chooseNext to see what follows it.
                if (code == Z_STREAM_END) {
                    mode_ = Mode::Between;
                    break;
                }
                // Z_BUF_ERROR only means no progress with these buffers, not damage.
                if (code != Z_OK && code != Z_BUF_ERROR) {
                    mode_ = Mode::Over;
                    over_ = State::Damaged;
                    break;
                }
                // Every byte taken and none to come: the member is cut short.
                if (used == in_size && in_last && stream_.avail_out != 0) {
                    mode_ = Mode::Over;
                    over_ = State::Damaged;
                    break;
                }
                return State::More;
            }
            // Over returns the same State on every call, so End and Damaged persist until reset.
            case Mode::Over:
                return over_;
        }
    }
}

}  // namespace keelvault
