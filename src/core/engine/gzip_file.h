#pragma once

#include <zlib.h>

#include <string>
#include <string_view>

namespace keelvault {

// Deflates a byte stream into one gzip member, piece by piece, so a backup
// file is compressed while it is written and never lies on the disk
// uncompressed. The output is what `gzip -LEVEL` gives for the same bytes
// (apart from the header's name and time fields) and is read back by
// GzipInflater and `gzip -d`.
class GzipDeflater {
public:
    GzipDeflater() = default;
    ~GzipDeflater();
    GzipDeflater(const GzipDeflater&) = delete;
    GzipDeflater& operator=(const GzipDeflater&) = delete;

    // Starts a new member at `level` (1..9); false for a level outside that
    // range or when zlib has no memory.
    bool begin(int level);
    bool active() const { return active_; }
    // Compresses `input` and appends whatever output zlib gives to `out`.
    bool add(std::string_view input, std::string& out);
    // Ends the member: the last compressed data and the trailer go to `out`.
    bool finish(std::string& out);
    // Drops a member that is not to be finished.
    void reset();

private:
    bool run(std::string_view input, int flush, std::string& out);

    z_stream stream_{};
    bool active_ = false;
};

// Unpacks gzip data piece by piece as they are read, so that a packed file
// is read without ever being unpacked onto the disk. Several members one
// after the other (as `cat a.gz b.gz` makes) are read as one; bytes that do
// not begin as gzip data are passed on as they are, and bytes after the
// last member that begin no new one are ignored, both as gzip readers do.
class GzipInflater {
public:
    GzipInflater() = default;
    ~GzipInflater();
    GzipInflater(const GzipInflater&) = delete;
    GzipInflater& operator=(const GzipInflater&) = delete;

    enum class State {
        More,     // wants more input, or room to write into
        End,      // the data ended where they should
        Damaged,  // the data are damaged, or end in the middle of a member
    };
    // Takes bytes from [in, in + in_size) (`used` of them) and writes
    // unpacked bytes to [out, out + out_size) (`made` of them). `in_last`:
    // no input follows these bytes. Everything made before damage is found
    // is written; End and Damaged stay once reached.
    State unpack(const char* in, size_t in_size, bool in_last, char* out, size_t out_size, size_t& used, size_t& made);
    // Ready for a new stream.
    void reset();

private:
    enum class Mode { Start, Member, Between, Plain, Over };
    // At the start of the data or after a member: what the next bytes are.
    void chooseNext(const char* in, size_t in_size, bool in_last);

    z_stream stream_{};
    bool active_ = false;
    Mode mode_ = Mode::Start;
    State over_ = State::End;  // what Over means
};

}  // namespace keelvault
