/*
 * DumpFile hands the file's lifetime to a StagedFile and keeps a failed_ flag of its own. Every
 * write goes through write(), which refuses once that flag is set. close() and detach() first mark
 * the staged file failed when the flag is set, and a failure of theirs sets it too. Statements are
 * written as SQL lines or as PHP query calls.
 */
#include "core/engine/dump_file.h"

namespace keelvault {

DumpFile::~DumpFile() = default;

// The run's per-file state is cleared so that one object can start a new file.
bool DumpFile::create(const std::string& path, int gzip_level, unsigned mode) {
    failed_ = false;
    pending_views.clear();
    current_database.clear();
    return file_.create(path, gzip_level, mode);
}

bool DumpFile::close(bool replace) {
    if (failed_) file_.setFailed();
    const bool ok = file_.close(replace);
    if (!ok) failed_ = true;
    return ok;
}

bool DumpFile::detach(std::string& temp_path) {
    if (failed_) file_.setFailed();
    const bool ok = file_.detach(temp_path);
    if (!ok) failed_ = true;
    return ok;
}

std::string DumpFile::abandon(bool keep) {
    failed_ = true;
    return file_.abandon(keep);
}

bool DumpFile::fail() {
    failed_ = true;
    return false;
}

bool DumpFile::writeStatement(std::string_view statement) {
    return writeStatement(statement, {});
}

// The semicolon test looks at the body, or at the prefix when the body is empty: prefix "INSERT
// ... VALUES " with body "(1);" gets no second ";".
bool DumpFile::writeStatement(std::string_view prefix, std::string_view body) {
    const std::string_view last = body.empty() ? prefix : body;
    const bool has_semicolon = !last.empty() && last.back() == ';';
    if (form_ == DumpForm::Sql) {
        return write(prefix) && write(body) && (has_semicolon || write(";")) && write(eol_);
    }
    scratch_.clear();
    // An eighth more than the statement leaves room for escaping, plus the head, tail, ";" and
    // line end.
    scratch_.reserve(prefix.size() + body.size() + (prefix.size() + body.size()) / 8 + kPhpQueryHead.size() +
                     kPhpQueryTail.size() + 4);
    scratch_ += kPhpQueryHead;
    appendPhpQuoted(scratch_, prefix);
    appendPhpQuoted(scratch_, body);
    if (!has_semicolon) scratch_ += ';';
    scratch_ += kPhpQueryTail;
    scratch_ += eol_;
    return write(scratch_);
}

bool DumpFile::writeStatements(const std::vector<std::string>& statements) {
    for (const std::string& statement : statements) {
        if (!writeStatement(statement)) return false;
    }
    return true;
}

// A failed flush marks the file failed like a failed write.
bool DumpFile::flush() {
    if (failed_ || !file_.out().flush()) return fail();
    return true;
}

}  // namespace keelvault
