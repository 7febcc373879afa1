/*
 * Ties the engine's column and row types to the MySQL client library. Static checks keep the enums
 * equal to the library's numbers, and describe copies a MYSQL_FIELD into a FieldDescription.
 * ResultRows reads columns and rows from its owned result handle, and ValueEscaper chooses between
 * connection-aware and plain escaping. Every ResultRows member returns an empty, false or -1 value
 * when it holds no result.
 */
#include "core/engine/mysql_result.h"

#include <mysql.h>
#include <strings.h>

#include <cstring>

namespace keelvault {

namespace {

// The values are compared as integers, so a renumbered library constant fails the build instead of
// mislabelling columns.
constexpr bool same(FieldType ours, int library) {
    return static_cast<int>(ours) == library;
}
static_assert(same(kFieldDecimal, MYSQL_TYPE_DECIMAL) && same(kFieldTiny, MYSQL_TYPE_TINY) &&
              same(kFieldShort, MYSQL_TYPE_SHORT) && same(kFieldLong, MYSQL_TYPE_LONG) &&
              same(kFieldFloat, MYSQL_TYPE_FLOAT) && same(kFieldDouble, MYSQL_TYPE_DOUBLE) &&
              same(kFieldNull, MYSQL_TYPE_NULL) && same(kFieldTimestamp, MYSQL_TYPE_TIMESTAMP) &&
              same(kFieldLongLong, MYSQL_TYPE_LONGLONG) && same(kFieldInt24, MYSQL_TYPE_INT24) &&
              same(kFieldDate, MYSQL_TYPE_DATE) && same(kFieldTime, MYSQL_TYPE_TIME) &&
              same(kFieldDateTime, MYSQL_TYPE_DATETIME) && same(kFieldYear, MYSQL_TYPE_YEAR) &&
              same(kFieldNewDate, MYSQL_TYPE_NEWDATE) && same(kFieldVarChar, MYSQL_TYPE_VARCHAR) &&
              same(kFieldBit, MYSQL_TYPE_BIT) && same(kFieldTimestamp2, MYSQL_TYPE_TIMESTAMP2) &&
              same(kFieldDateTime2, MYSQL_TYPE_DATETIME2) && same(kFieldTime2, MYSQL_TYPE_TIME2) &&
              same(kFieldNewDecimal, MYSQL_TYPE_NEWDECIMAL) && same(kFieldEnum, MYSQL_TYPE_ENUM) &&
              same(kFieldSet, MYSQL_TYPE_SET) && same(kFieldTinyBlob, MYSQL_TYPE_TINY_BLOB) &&
              same(kFieldMediumBlob, MYSQL_TYPE_MEDIUM_BLOB) && same(kFieldLongBlob, MYSQL_TYPE_LONG_BLOB) &&
              same(kFieldBlob, MYSQL_TYPE_BLOB) && same(kFieldVarString, MYSQL_TYPE_VAR_STRING) &&
              same(kFieldString, MYSQL_TYPE_STRING) && same(kFieldGeometry, MYSQL_TYPE_GEOMETRY));
static_assert(kFlagNotNull == NOT_NULL_FLAG && kFlagPrimaryKey == PRI_KEY_FLAG && kFlagUnsigned == UNSIGNED_FLAG &&
              kFlagZerofill == ZEROFILL_FLAG && kFlagAutoIncrement == AUTO_INCREMENT_FLAG);

// A column without an original name counts as computed. A null or empty default leaves
// default_value empty, and a zero def_length falls back to strlen.
FieldDescription describe(const MYSQL_FIELD& field) {
    FieldDescription description;
    if (field.name) description.name.assign(field.name, field.name_length);
    description.type = static_cast<FieldType>(field.type);
    description.flags = field.flags;
    description.length = field.length;
    description.decimals = field.decimals;
    description.charset = field.charsetnr;
    description.computed = field.org_name_length == 0;
    if (field.def && field.def[0]) {
        description.default_value.assign(field.def, field.def_length ? field.def_length : std::strlen(field.def));
    }
    return description;
}

}  // namespace

void ResultRelease::operator()(MYSQL_RES* result) const {
    if (result) mysql_free_result(result);
}

// The field count is read once here; a null result gives 0.
ResultRows::ResultRows(MYSQL_RES* result) : result_(result), count_(result ? mysql_num_fields(result) : 0) {}

std::vector<FieldDescription> ResultRows::fields() const {
    std::vector<FieldDescription> out;
    if (!result_) return out;
    const MYSQL_FIELD* fields = mysql_fetch_fields(result_.get());
    out.reserve(count_);
    for (unsigned i = 0; i < count_; ++i) out.push_back(describe(fields[i]));
    return out;
}

int ResultRows::fieldIndex(const char* name) const {
    if (!result_) return -1;
    const MYSQL_FIELD* fields = mysql_fetch_fields(result_.get());
    for (unsigned i = 0; i < count_; ++i) {
        // Matching ignores case and skips unnamed fields; the first match wins.
        if (fields[i].name && strcasecmp(fields[i].name, name) == 0) return static_cast<int>(i);
    }
    return -1;
}

bool ResultRows::next(RowView& row) {
    if (!result_) return false;
    MYSQL_ROW values = mysql_fetch_row(result_.get());
    if (!values) return false;
    // The lengths belong to the row just fetched, so the RowView is only valid until the next
    // fetch.
    row = RowView{values, mysql_fetch_lengths(result_.get()), count_};
    return true;
}

uint64_t StoredResult::rowCount() const {
    return handle() ? mysql_num_rows(handle()) : 0;
}

// Without a connection, backslash escaping is assumed. Otherwise the server's status bit for
// NO_BACKSLASH_ESCAPES decides.
bool ValueEscaper::backslashes() const {
    return !connection_ || (connection_->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) == 0;
}

// With a connection, the escaping follows its character set; without one, mysql_escape_string is
// used.
unsigned long ValueEscaper::escape(char* to, const char* from, unsigned long length) const {
    return connection_ ? mysql_real_escape_string(connection_, to, from, length)
                       : mysql_escape_string(to, from, length);
}

}  // namespace keelvault
