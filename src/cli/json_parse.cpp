// JSON text to a value: never throws, and a failure names the field it was in.
#include <string>
#include <vector>

#include "cli/task_json.h"

namespace keelvault::cli {

namespace {

// Deeper than any field of a task or server; a value nested deeper is
// refused before it is built.
constexpr size_t kMaxDepth = 64;

// The library's own value builder, watched: it knows which field it is in,
// so that a number too large or nesting too deep can be reported on it.
class WatchedBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit WatchedBuilder(Json& out) : builder_(out, false) {}

    const std::string& error() const { return error_; }

    bool null() { return value(builder_.null()); }
    bool boolean(bool v) { return value(builder_.boolean(v)); }
    bool number_integer(number_integer_t v) { return value(builder_.number_integer(v)); }
    bool number_unsigned(number_unsigned_t v) { return value(builder_.number_unsigned(v)); }
    bool number_float(number_float_t v, const string_t& text) { return value(builder_.number_float(v, text)); }
    bool string(string_t& v) { return value(builder_.string(v)); }
    bool binary(binary_t& v) { return value(builder_.binary(v)); }

    bool start_object(std::size_t size) { return open(false) && builder_.start_object(size); }
    bool key(string_t& k) {
        frames_.back().key = k;
        return builder_.key(k);
    }
    bool end_object() { return close(builder_.end_object()); }
    bool start_array(std::size_t size) { return open(true) && builder_.start_array(size); }
    bool end_array() { return close(builder_.end_array()); }

    template <typename Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& e) {
        // 406: a number beyond what a double holds (1e400).
        error_ = e.id == 406 ? fieldPrefix() + "out of range (the number is too large)"
                             : fieldPrefix() + "bad JSON: " + e.what();
        return false;
    }

private:
    struct Frame {
        bool array = false;
        size_t index = 0;  // arrays: the element being read
        std::string key;   // objects: the member being read
    };

    std::string field() const {
        std::string path;
        for (const Frame& f : frames_) {
            if (f.array) {
                path += "[" + std::to_string(f.index) + "]";
            } else if (!f.key.empty()) {
                path += (path.empty() ? "" : ".") + f.key;
            }
        }
        return path;
    }
    std::string fieldPrefix() const {
        const std::string path = field();
        return path.empty() ? std::string() : "field \"" + path + "\": ";
    }

    bool open(bool array) {
        if (frames_.size() >= kMaxDepth) {
            error_ = fieldPrefix() + "nested deeper than " + std::to_string(kMaxDepth) + " levels";
            return false;
        }
        frames_.push_back(Frame{array, 0, {}});
        return true;
    }
    bool close(bool built) {
        frames_.pop_back();
        return value(built);
    }
    // One value is complete: the enclosing array moves on, the object's member is done.
    bool value(bool built) {
        if (!frames_.empty()) {
            if (frames_.back().array) {
                ++frames_.back().index;
            } else {
                frames_.back().key.clear();
            }
        }
        return built;
    }

    nlohmann::detail::json_sax_dom_parser<Json> builder_;
    std::vector<Frame> frames_;
    std::string error_;
};

}  // namespace

bool parseJson(const std::string& text, Json& out, std::string& error) {
    Json value;
    WatchedBuilder builder(value);
    bool parsed = false;
    try {
        parsed = Json::sax_parse(text, &builder);
    } catch (const Json::exception& e) {
        error = std::string("bad JSON: ") + e.what();
        return false;
    }
    if (!parsed) {
        error = builder.error().empty() ? std::string("bad JSON") : builder.error();
        return false;
    }
    out = std::move(value);
    return true;
}

}  // namespace keelvault::cli
