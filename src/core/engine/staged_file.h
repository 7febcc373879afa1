#pragma once

#include <cstdint>
#include <string>

#include "core/engine/output_file.h"
#include "core/platform/program_settings.h"

namespace keelvault {

// An output file written under a temporary name beside its final one and put
// in place only when complete, so a run that fails never leaves a fragment
// under the final name, nor destroys the file it would replace. A device or
// a pipe standing at the path itself is written to as it is.
class StagedFile {
public:
    StagedFile() = default;
    // A file never closed in order is given up: only its temporary goes.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Starts the file for `path`. With a `gzip_level` of 1..9 it is
    // compressed as it is written; it gets the permissions `mode`, narrowed
    // by the umask. False when it cannot be created.
    bool create(const std::string& path, int gzip_level = 0, unsigned mode = kOwnerOnlyFileMode);
    // Writes out, syncs and closes the file and moves it to its path (see
    // placeFile(): with `replace` over what stands there, else under the
    // first free numbered name, which path() then gives). False, and
    // nothing in place, when data could not be written.
    bool close(bool replace = true);
    // Writes out, syncs and closes the file like close(), but leaves it under
    // its temporary name and hands that name over in `temp_path` (empty when
    // the file was written in place): putting it in place or removing it is
    // then the caller's, so several files can wait until all are whole.
    // False when data could not be written.
    bool detach(std::string& temp_path);
    // Gives the file up: with `keep`, what was written stays beside it as
    // path + ".incomplete" (that path is returned), else it is removed. An
    // old file under the path is left as it was.
    std::string abandon(bool keep);

    OutputFile& out() { return out_; }
    const OutputFile& out() const { return out_; }
    bool isOpen() const { return out_.isOpen(); }
    bool failed() const { return failed_ || out_.failed(); }
    // Marks the file failed: close() then puts nothing in place.
    void setFailed() { failed_ = true; }
    const std::string& path() const { return path_; }

private:
    bool closeStream();

    std::string path_;
    std::string temp_path_;  // where the bytes go until close(); empty when written in place
    OutputFile out_;
    bool failed_ = false;
};

}  // namespace keelvault
