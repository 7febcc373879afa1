#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/engine/gzip_members.h"

namespace keelvault {

// A file descriptor written through large blocks that a thread of its own
// hands to the system, so the caller goes on producing text while the last
// block is written. At most a few
// blocks wait at any time, so memory stays small whatever the file size.
// With a gzip level, threads of their own pack the blocks side by side,
// each into a gzip member of its own, and the writer writes the members in
// the order of the blocks, so compression runs on several cores while the
// caller produces the next blocks.
// After the first failure every later call fails, so a full disk is never
// mistaken for success.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Takes over `fd`, which is closed by close() or the destructor. With a
    // `gzip_level` of 1..9 the file receives the bytes appended as gzip
    // members, one per block (one empty member when nothing is appended);
    // another level makes the file fail at once.
    void open(int fd, int gzip_level = 0);
    // Lets the disk take the bytes while the file is written and keeps them
    // out of the system's cache: the writer thread waits until what lies
    // more than `lag` bytes behind has reached the disk, then drops it from
    // the cache. A sync at the end then finds little left to write, and a
    // large backup does not push other programs' data out of memory. Only
    // right after open(); false (and the file written as usual) for a pipe
    // or a file system that cannot do it.
    bool writeBehind(uint64_t lag = kWriteBehindLag);
    static constexpr uint64_t kWriteBehindLag = 8u << 20;
    // The bytes appended go to the system in blocks of this size, and in a
    // gzip file each block becomes a member of its own.
    static constexpr size_t kBlockSize = 1 << 20;
    // Creates or truncates the file at `path` and opens it; false for an
    // empty path or when it cannot be created.
    bool create(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    bool failed() const { return failed_; }

    bool append(std::string_view bytes) {
        if (failed_ || fd_ < 0) return false;
        if (bytes.size() <= block_capacity_ - block_.size()) {
            block_.append(bytes);
            return true;
        }
        return appendSlow(bytes);
    }
    bool append(char c) {
        if (failed_ || fd_ < 0) return false;
        if (block_.size() < block_capacity_) {
            block_ += c;
            return true;
        }
        return appendSlow(std::string_view(&c, 1));
    }
    // Bytes appended so far (before any compression).
    uint64_t size() const { return handed_ + block_.size(); }

    // Waits until every byte appended has reached the system (in a gzip
    // file, has gone through the compressor); false when any write failed.
    bool flush();
    // flush(), the empty member of an empty gzip file, then the data to the
    // disk.
    bool sync();
    // Flushes and closes the descriptor; false when anything failed. The descriptor is closed either way.
    bool close();

private:
    bool appendSlow(std::string_view bytes);
    bool finishGzip();
    // Hands bytes to the file at its end (the writer thread's, or the
    // caller's while that thread is idle).
    bool emit(std::string_view bytes);
    void handOver();
    void run();
    void pack();
    void stopThreads();

    int fd_ = -1;
    bool failed_ = false;
    size_t block_capacity_ = 0;
    std::string block_;
    uint64_t handed_ = 0;

    // Shared with the writer thread, under mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    // A block on its way to the file; in a gzip file it is packed by one of
    // the packers first.
    struct Block {
        enum class State { Waiting, Packing, Ready };
        std::string text;
        std::string packed;
        State state = State::Ready;
        bool ok = true;
    };
    // Elements stay where they are while others are added at the back and
    // taken from the front, so a packer works on one without the lock.
    std::deque<Block> queue_;
    std::vector<std::string> spare_;
    bool busy_ = false;
    bool stopping_ = false;
    bool write_failed_ = false;
    uint64_t written_ = 0;  // bytes the writer thread has handed to the system
    // Written behind: bytes before `settled_` are on the disk and out of the
    // cache; the writer waits for the disk once `lag_` more lie past it.
    bool behind_ = false;
    uint64_t lag_ = 0;
    uint64_t settled_ = 0;
    uint64_t sync_asked_at_ = 0;  // settled_ when the last sync was asked for
    // Written behind, the disk's own cache is emptied now and then on a
    // thread of its own, so neither the writer nor the sync at the end
    // waits for all of it.
    void startSyncer();
    void stopSyncer();
    void askSync();
    std::mutex sync_mutex_;
    std::condition_variable sync_changed_;
    bool sync_wanted_ = false;
    bool sync_stopping_ = false;
    bool sync_failed_ = false;
    std::thread syncer_;
    int gzip_level_ = 0;
    std::vector<std::thread> packers_;
    std::thread writer_;
};

}  // namespace keelvault
