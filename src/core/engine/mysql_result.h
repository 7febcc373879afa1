#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The client library's handles; only the session's own files look inside.
struct st_mysql;
struct st_mysql_res;

namespace keelvault {

// The type codes of a column that the engines tell apart: the client
// library's numbers, under our names.
enum FieldType : uint8_t {
    kFieldDecimal = 0,
    kFieldTiny = 1,
    kFieldShort = 2,
    kFieldLong = 3,
    kFieldFloat = 4,
    kFieldDouble = 5,
    kFieldNull = 6,
    kFieldTimestamp = 7,
    kFieldLongLong = 8,
    kFieldInt24 = 9,
    kFieldDate = 10,
    kFieldTime = 11,
    kFieldDateTime = 12,
    kFieldYear = 13,
    kFieldNewDate = 14,
    kFieldVarChar = 15,
    kFieldBit = 16,
    kFieldTimestamp2 = 17,
    kFieldDateTime2 = 18,
    kFieldTime2 = 19,
    kFieldNewDecimal = 246,
    kFieldEnum = 247,
    kFieldSet = 248,
    kFieldTinyBlob = 249,
    kFieldMediumBlob = 250,
    kFieldLongBlob = 251,
    kFieldBlob = 252,
    kFieldVarString = 253,
    kFieldString = 254,
    kFieldGeometry = 255,
};

// The flags of a column that the engines read, with the library's values.
enum FieldFlag : unsigned {
    kFlagNotNull = 1,
    kFlagPrimaryKey = 2,
    kFlagUnsigned = 32,
    kFlagZerofill = 64,
    kFlagAutoIncrement = 512,
};

// One column of a result or of a table's field list.
struct FieldDescription {
    std::string name;
    FieldType type = kFieldNull;
    unsigned flags = 0;
    unsigned long length = 0;  // the column's display width
    unsigned decimals = 0;
    unsigned charset = 0;  // number of the character set its values are in
    // The value of an expression of the query, not straight from a column.
    bool computed = false;
    // A listed column's default value (MySqlSession::listFields); empty when
    // it has none.
    std::string default_value;

    bool has(FieldFlag flag) const { return (flags & flag) != 0; }
};

// The number of the binary character set: a field in it holds raw bytes.
constexpr unsigned kBinaryCharset = 63;

// One row of a result as the client library holds it: the bytes of each
// value (null for SQL NULL, else followed by a zero byte) and their lengths.
// Valid until the next row is fetched or the result is released.
struct RowView {
    const char* const* values = nullptr;
    const unsigned long* lengths = nullptr;
    unsigned count = 0;

    const char* operator[](unsigned i) const { return values[i]; }
    // The value's bytes; empty for NULL.
    std::string_view view(unsigned i) const {
        return values[i] ? std::string_view(values[i], lengths[i]) : std::string_view();
    }
};

struct ResultRelease {
    void operator()(st_mysql_res* result) const;
};

// The rows of one result, fetched one after another. Empty (false) when a
// query failed or gave no rows.
class ResultRows {
public:
    ResultRows() = default;
    explicit ResultRows(st_mysql_res* result);

    explicit operator bool() const { return result_ != nullptr; }
    unsigned fieldCount() const { return count_; }
    // The columns; each call reads them anew.
    std::vector<FieldDescription> fields() const;
    // The column of that name, in any case; -1 when there is none.
    int fieldIndex(const char* name) const;
    // The next row; false after the last (or when fetching broke off: the
    // session's error tells).
    bool next(RowView& row);
    // Releases the result; a stream's unread rows are read first.
    void reset() {
        result_.reset();
        count_ = 0;
    }

protected:
    st_mysql_res* handle() const { return result_.get(); }

private:
    std::unique_ptr<st_mysql_res, ResultRelease> result_;
    unsigned count_ = 0;
};

// A result taken whole into memory: the connection is free for the next
// statement at once.
class StoredResult : public ResultRows {
public:
    using ResultRows::ResultRows;
    uint64_t rowCount() const;
};

// A result read from the connection as its rows come: the connection takes
// no other statement until the last row is read or the stream is released.
class RowStream : public ResultRows {
public:
    using ResultRows::ResultRows;
};

// Escapes values as one connection's server reads them: in its character
// set, and with backslashes unless its SQL mode has NO_BACKSLASH_ESCAPES.
// Used on the thread that uses the connection, while it is open.
class ValueEscaper {
public:
    // Without a connection: the library's escaping for no character set.
    ValueEscaper() = default;
    explicit ValueEscaper(st_mysql* connection) : connection_(connection) {}

    // False when the server takes quotes doubled, not backslash escapes.
    bool backslashes() const;
    // Writes the escaped bytes of `from` to `to`, which has room for
    // 2 * length + 1; returns how many, or (unsigned long)-1 when the text
    // cannot be escaped in the character set.
    unsigned long escape(char* to, const char* from, unsigned long length) const;

private:
    st_mysql* connection_ = nullptr;
};

}  // namespace keelvault
