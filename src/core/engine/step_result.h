#pragma once

#include <optional>
#include <string>
#include <utility>

namespace keelvault {

// A step that either worked or says why not, in a sentence fit for a log
// line (with the server's reason where there is one).
class [[nodiscard]] StepResult {
public:
    static StepResult done() { return StepResult(); }
    static StepResult failed(std::string error) {
        StepResult result;
        result.error_ = std::move(error);
        return result;
    }

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    // Why not; empty when it worked.
    const std::string& error() const {
        static const std::string none;
        return error_ ? *error_ : none;
    }

private:
    std::optional<std::string> error_;
};

}  // namespace keelvault
