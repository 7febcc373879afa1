#pragma once

#include <string>
#include <utility>

namespace keelvault {

// What the model and platform layers return: success, or a failure with the
// text that says what went wrong, ready for a log line or a message.
class Status {
public:
    Status() = default;

    static Status failure(std::string error) {
        Status status;
        status.failed_ = true;
        status.error_ = std::move(error);
        return status;
    }

    bool ok() const { return !failed_; }
    // Not explicit: these results replaced plain bools, and a caller that
    // only asks whether it worked still reads (and stores) it as one.
    operator bool() const { return ok(); }
    // Empty on success.
    const std::string& error() const { return error_; }

private:
    std::string error_;
    bool failed_ = false;
};

}  // namespace keelvault
