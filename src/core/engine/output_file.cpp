#include "core/engine/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "core/platform/fd_io.h"

namespace keelvault {

namespace {

constexpr size_t kMaxQueuedBlocks = 3;
// Packing a block takes far longer than writing it, so a gzip file packs on
// every core (up to a few) and keeps each packer one block ahead.
size_t packerCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<size_t>(cores, 1, 4);
}
// Written behind, the disk is asked to empty its own cache each time this
// many lags' worth has settled.
constexpr uint64_t kLagsPerSync = 4;

}  // namespace

OutputFile::~OutputFile() {
    close();
}

void OutputFile::open(int fd, int gzip_level) {
    close();
    fd_ = fd;
    gzip_level_ = gzip_level;
    failed_ = fd < 0 || (gzip_level != 0 && (gzip_level < 1 || gzip_level > 9));
    handed_ = 0;
    written_ = 0;
    behind_ = false;
    settled_ = 0;
    sync_asked_at_ = 0;
    sync_failed_ = false;
    write_failed_ = false;
    stopping_ = false;
    // Large enough that the system sees few writes, small enough that the
    // blocks in flight stay a few megabytes.
    block_capacity_ = kBlockSize;
    block_.clear();
    block_.reserve(block_capacity_);
}

bool OutputFile::writeBehind(uint64_t lag) {
    if (fd_ < 0 || failed_ || handed_ != 0 || !block_.empty() || behind_) return behind_;
    // Asks nothing of the disk yet; fails on a pipe and where the system
    // has no such call.
    if (::sync_file_range(fd_, 0, 0, 0) != 0) return false;
    behind_ = true;
    lag_ = lag > 0 ? lag : 1;
    startSyncer();
    return true;
}

void OutputFile::startSyncer() {
    sync_wanted_ = false;
    sync_stopping_ = false;
    syncer_ = std::thread([this] {
        std::unique_lock lock(sync_mutex_);
        for (;;) {
            sync_changed_.wait(lock, [this] { return sync_wanted_ || sync_stopping_; });
            if (sync_stopping_) return;
            sync_wanted_ = false;
            lock.unlock();
            const bool ok = ::fdatasync(fd_) == 0;
            lock.lock();
            if (!ok) sync_failed_ = true;
        }
    });
}

void OutputFile::askSync() {
    {
        std::lock_guard lock(sync_mutex_);
        sync_wanted_ = true;
    }
    sync_changed_.notify_one();
}

void OutputFile::stopSyncer() {
    if (!syncer_.joinable()) return;
    {
        std::lock_guard lock(sync_mutex_);
        sync_stopping_ = true;
    }
    sync_changed_.notify_one();
    syncer_.join();
    if (sync_failed_) failed_ = true;
}

bool OutputFile::create(const std::string& path) {
    close();
    if (path.empty()) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    open(fd);
    return true;
}

void OutputFile::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Blocks go out in order: the writer waits for the first to be packed.
        changed_.wait(lock, [this] {
            return (stopping_ && queue_.empty()) || (!queue_.empty() && queue_.front().state == Block::State::Ready);
        });
        if (queue_.empty()) return;
        Block block = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        const bool skip = write_failed_;
        lock.unlock();
        const bool ok = skip || (block.ok && emit(gzip_level_ != 0 ? block.packed : block.text));
        block.text.clear();
        lock.lock();
        if (!ok) write_failed_ = true;
        spare_.push_back(std::move(block.text));
        busy_ = false;
        changed_.notify_all();
    }
}

void OutputFile::pack() {
    GzipMemberCompressor compressor(gzip_level_);
    std::unique_lock lock(mutex_);
    for (;;) {
        Block* next = nullptr;
        changed_.wait(lock, [this, &next] {
            for (Block& block : queue_) {
                if (block.state == Block::State::Waiting) {
                    next = &block;
                    return true;
                }
            }
            return stopping_;
        });
        if (!next) return;
        next->state = Block::State::Packing;
        // After a failure nothing more is written, so nothing more is packed.
        const bool skip = write_failed_;
        lock.unlock();
        const bool ok = skip || compressor.pack(next->text, next->packed);
        lock.lock();
        next->ok = ok;
        next->state = Block::State::Ready;
        changed_.notify_all();
    }
}

bool OutputFile::emit(std::string_view bytes) {
    // Write, not pwrite: the file may be a pipe.
    if (!writeAll(fd_, bytes)) return false;
    // The disk starts on each block at once, so the sync at the end finds
    // little left to do (a pipe ignores it).
    ::sync_file_range(fd_, static_cast<off64_t>(written_), static_cast<off64_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
    written_ += bytes.size();
    if (!behind_ || written_ - settled_ < 2 * lag_) return true;
    // What lies `lag_` behind has had time to reach the disk: wait for the
    // rest of it there, then let the cache forget it.
    const uint64_t upto = written_ - lag_;
    if (::sync_file_range(fd_, static_cast<off64_t>(settled_), static_cast<off64_t>(upto - settled_),
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
        return false;  // the disk failed to take it
    }
    ::posix_fadvise(fd_, static_cast<off_t>(settled_), static_cast<off_t>(upto - settled_), POSIX_FADV_DONTNEED);
    settled_ = upto;
    if (settled_ - sync_asked_at_ >= kLagsPerSync * lag_) {
        sync_asked_at_ = settled_;
        askSync();
    }
    return true;
}

void OutputFile::handOver() {
    if (block_.empty()) return;
    handed_ += block_.size();
    std::unique_lock lock(mutex_);
    if (!writer_.joinable()) {
        writer_ = std::thread([this] { run(); });
        if (gzip_level_ != 0) {
            for (size_t i = 0; i < packerCount(); ++i) packers_.emplace_back([this] { pack(); });
        }
    }
    const size_t most = gzip_level_ != 0 ? packers_.size() * 2 + 1 : kMaxQueuedBlocks;
    changed_.wait(lock, [this, most] { return queue_.size() < most; });
    Block& block = queue_.emplace_back();
    block.text = std::move(block_);
    if (gzip_level_ != 0) block.state = Block::State::Waiting;
    if (!spare_.empty()) {
        block_ = std::move(spare_.back());
        spare_.pop_back();
    } else {
        block_ = std::string();
        block_.reserve(block_capacity_);
    }
    if (write_failed_) failed_ = true;
    changed_.notify_all();
}

bool OutputFile::appendSlow(std::string_view bytes) {
    while (!bytes.empty()) {
        if (block_.size() == block_capacity_) {
            handOver();
            if (failed_) return false;
        }
        const size_t room = block_capacity_ - block_.size();
        const size_t take = bytes.size() < room ? bytes.size() : room;
        block_.append(bytes.data(), take);
        bytes.remove_prefix(take);
    }
    return true;
}

bool OutputFile::flush() {
    if (fd_ < 0 || failed_) return false;
    handOver();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
    if (write_failed_) failed_ = true;
    return !failed_;
}

bool OutputFile::finishGzip() {
    // Called after flush(): the writer thread is idle and the queue empty.
    // A gzip file of no bytes still holds one (empty) member.
    if (gzip_level_ == 0 || written_ != 0) return true;
    std::lock_guard lock(mutex_);
    std::string member;
    const bool ok = GzipMemberCompressor(gzip_level_).pack({}, member) && emit(member);
    if (!ok) write_failed_ = failed_ = true;
    return ok;
}

bool OutputFile::sync() {
    if (!flush() || !finishGzip()) return false;
    stopSyncer();
    if (failed_ || ::fsync(fd_) != 0) {
        failed_ = true;
        return false;
    }
    // All of it is on the disk now; a file written behind leaves the cache.
    if (behind_) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
    return true;
}

void OutputFile::stopThreads() {
    if (writer_.joinable()) writer_.join();
    for (std::thread& packer : packers_) packer.join();
    packers_.clear();
}

bool OutputFile::close() {
    if (fd_ < 0) {
        stopThreads();
        return !failed_;
    }
    bool ok = !failed_ && flush() && finishGzip();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Whatever still waits after a failure is dropped unwritten.
        write_failed_ = write_failed_ || !ok;
    }
    changed_.notify_all();
    stopThreads();
    stopSyncer();
    if (failed_) ok = false;
    queue_.clear();
    spare_.clear();
    block_ = std::string();
    behind_ = false;
    if (::close(fd_) != 0) ok = false;
    fd_ = -1;
    if (!ok) failed_ = true;
    return ok;
}

}  // namespace keelvault
