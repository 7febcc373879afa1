#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace keelvault {

// Little-endian writer for the stored files. Texts are a 32-bit length and
// the bytes XORed with a one-byte key.
class ByteWriter {
public:
    void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void text(std::string_view s, uint8_t key) {
        i32(static_cast<int32_t>(s.size()));
        for (char c : s) u8(static_cast<uint8_t>(c) ^ key);
    }
    void raw(std::string_view s) { out_.append(s); }

    const std::string& bytes() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// Reader over a byte buffer that never reads past its end: every read
// reports failure instead, and the first failure sticks.
class ByteReader {
public:
    explicit ByteReader(std::string_view data) : data_(data) {}

    bool ok() const { return ok_; }
    // Why and where reading failed: "cut short or damaged at byte 12".
    std::string failure() const {
        return ok_ ? std::string() : std::string(why_) + " at byte " + std::to_string(failed_at_);
    }
    size_t offset() const { return pos_; }
    size_t remaining() const { return data_.size() - pos_; }
    bool atEnd() const { return pos_ == data_.size(); }

    uint8_t u8() {
        if (!need(1)) return 0;
        return static_cast<uint8_t>(data_[pos_++]);
    }
    uint16_t u16() {
        if (!need(2)) return 0;
        uint16_t v = static_cast<uint16_t>(static_cast<uint8_t>(data_[pos_]) |
                                           (static_cast<uint8_t>(data_[pos_ + 1]) << 8));
        pos_ += 2;
        return v;
    }
    uint32_t u32() {
        if (!need(4)) return 0;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(data_[pos_ + i])) << (8 * i);
        pos_ += 4;
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    std::string text(uint8_t key) {
        const int32_t n = i32();
        if (!ok_) return {};
        if (n < 0 || static_cast<size_t>(n) > remaining()) {
            fail();
            return {};
        }
        std::string s(data_.substr(pos_, static_cast<size_t>(n)));
        for (char& c : s) c = static_cast<char>(static_cast<uint8_t>(c) ^ key);
        pos_ += static_cast<size_t>(n);
        return s;
    }
    // A list count: fails when negative or when even the smallest elements
    // (min_element_size bytes each) could not fit in what is left.
    int32_t count(size_t min_element_size) {
        const int32_t n = i32();
        if (!ok_) return 0;
        if (n < 0 || (min_element_size > 0 && static_cast<size_t>(n) > remaining() / min_element_size)) {
            fail();
            return 0;
        }
        return n;
    }
    // `at`: where the field that failed began, when not where reading stands.
    void fail(const char* why = "cut short or damaged", size_t at = std::string::npos) {
        if (!ok_) return;
        ok_ = false;
        why_ = why;
        failed_at_ = at == std::string::npos ? pos_ : at;
    }

private:
    bool need(size_t n) {
        if (ok_ && remaining() < n) fail();
        return ok_;
    }

    std::string_view data_;
    size_t pos_ = 0;
    bool ok_ = true;
    const char* why_ = "";
    size_t failed_at_ = 0;
};

// A stored layout is written once for both directions: a function template
// over `Io` that names each field in file order,
//     template <typename Io, typename Time> void timeFields(Io& io, Time& t) { io.i32(t.year); ... }
// run with a FieldWriter over a const record to save it, and with a
// FieldReader over a fresh record to load it. Texts are scrambled with the
// file's key; a list is a 32-bit count and its items.
class FieldWriter {
public:
    FieldWriter(ByteWriter& out, uint8_t text_key) : out_(out), key_(text_key) {}

    void magic(uint32_t v) { out_.u32(v); }
    void u8(uint8_t v) { out_.u8(v); }
    void u8(const std::atomic<uint8_t>& v) { out_.u8(v.load()); }
    void u16(uint16_t v) { out_.u16(v); }
    void i32(int32_t v) { out_.i32(v); }
    void text(std::string_view s) { out_.text(s, key_); }
    // `min_item_size` only matters when reading.
    template <typename Item, typename Fields>
    void list(const std::vector<Item>& items, size_t /*min_item_size*/, Fields fields) {
        out_.i32(static_cast<int32_t>(items.size()));
        for (const Item& item : items) fields(*this, item);
    }

private:
    ByteWriter& out_;
    uint8_t key_;
};

// Reads what FieldWriter wrote. A wrong magic, or a length or count that
// runs past the end, fails the reader; every later field reads as zero or
// empty, and no list is allocated for a count the data cannot hold.
class FieldReader {
public:
    FieldReader(ByteReader& in, uint8_t text_key) : in_(in), key_(text_key) {}

    bool ok() const { return in_.ok(); }

    void magic(uint32_t v) {
        const size_t at = in_.offset();
        if (in_.u32() != v) in_.fail("wrong magic", at);
    }
    // Also fields of a one-byte enum type.
    template <typename T>
    requires((std::is_integral_v<T> || std::is_enum_v<T>)&&sizeof(T) == 1) void u8(T& v) {
        v = static_cast<T>(in_.u8());
    }
    void u8(std::atomic<uint8_t>& v) { v.store(in_.u8()); }
    void u16(uint16_t& v) { v = in_.u16(); }
    void i32(int32_t& v) { v = in_.i32(); }
    void text(std::string& s) { s = in_.text(key_); }
    // `min_item_size`: the fewest bytes one item can take.
    template <typename Item, typename Fields>
    void list(std::vector<Item>& items, size_t min_item_size, Fields fields) {
        const int32_t n = in_.count(min_item_size);
        items.clear();
        items.reserve(static_cast<size_t>(n));
        for (int32_t i = 0; i < n && ok(); ++i) fields(*this, items.emplace_back());
    }

private:
    ByteReader& in_;
    uint8_t key_;
};

}  // namespace keelvault
