#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/php_form.h"
#include "core/engine/schema_objects.h"
#include "core/engine/staged_file.h"

namespace keelvault {

// The two forms of a backup file: a plain SQL script, or a PHP page that
// sends each statement to the server (php_form.h).
enum class DumpForm { Sql, Php };

// One output file of a backup run. Every write is checked; after the first
// failure the file counts as failed and takes no more writes.
class DumpFile {
public:
    DumpFile(DumpForm form, bool lf_only) : form_(form), eol_(lf_only ? "\n" : "\r\n") {}
    ~DumpFile();
    DumpFile(const DumpFile&) = delete;
    DumpFile& operator=(const DumpFile&) = delete;

    // Starts the file: its bytes go to a temporary file beside `path` until
    // close() puts it in place. With a `gzip_level` of 1..9 the file is
    // compressed as it is written; it gets the permissions `mode`. False
    // when it cannot be created.
    bool create(const std::string& path, int gzip_level = 0, unsigned mode = kOwnerOnlyFileMode);
    // Writes out, syncs and closes the file and moves it to its path: with
    // `replace` over any file there, else under the first free numbered name
    // (path() tells which). False (and nothing in place) when data could not
    // be written.
    bool close(bool replace = true);
    // StagedFile::detach(): the finished file stays under its temporary name,
    // which the caller puts in place or removes.
    bool detach(std::string& temp_path);
    // Gives the file up: with `keep`, what was written stays beside it as
    // path + ".incomplete" (that path is returned), else it is removed. An
    // old file under the path is left as it was.
    std::string abandon(bool keep);
    // Bytes handed to the file so far.
    uint64_t bytesWritten() const { return file_.out().size(); }
    bool isOpen() const { return file_.isOpen(); }
    bool failed() const { return failed_ || file_.failed(); }
    const std::string& path() const { return file_.path(); }
    DumpForm form() const { return form_; }
    const std::string& eol() const { return eol_; }

    bool write(std::string_view text) {
        if (failed_ || !file_.out().append(text)) return fail();
        return true;
    }
    // SQL form: the statement, ";" unless it ends with one, and EOL. PHP
    // form: the statement inside the page's query call line.
    bool writeStatement(std::string_view statement);
    bool writeStatements(const std::vector<std::string>& statements);
    // A statement written in pieces, as writeStatement(prefix + body) would
    // write it, without putting it together first.
    bool writeStatement(std::string_view prefix, std::string_view body);
    // Hands the buffered data to the system, so a full disk shows here.
    bool flush();

    // Views whose definitions wait for the footer, with their database.
    struct PendingView {
        std::string database;
        SchemaObject view;
    };
    std::vector<PendingView> pending_views;
    // Database of the last USE in the file (empty when none).
    std::string current_database;

private:
    bool fail();

    DumpForm form_;
    std::string eol_;
    StagedFile file_;
    bool failed_ = false;
    std::string scratch_;
};

}  // namespace keelvault
