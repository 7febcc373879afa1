/*
 * Turns the digests of one backup run into indented JSON text and reads such text back, with thin
 * save and load wrappers around the file helpers. Writing puts the markers, task, run time and one
 * object per table into the text. It adds a snapshot object only when the run has one, with binlog
 * fields only when the snapshot recorded them. Reading checks the markers first. A missing field,
 * a wrong type or an unreadable time gives an empty result instead of an exception.
 */
#include "core/engine/backup_digests.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/engine/dump_writer.h"
#include "core/platform/data_folder.h"

namespace keelvault {

namespace {

using Json = nlohmann::json;

// These markers are written into every file. Parsing rejects text whose format or algorithm
// differs, but it never looks at the version.
constexpr const char* kFormat = "keelvault-backup-digests";
constexpr int kVersion = 1;
constexpr const char* kAlgorithm = "xxh3-64";

// "2006-05-01 09:05:07" back into a time; false when it is not one.
bool parseRunTime(const std::string& text, TaskTime& time) {
    // Only the count of converted fields is checked, so values are not range-checked and text
    // after the seconds is ignored; "2006-05-01 09:05:07" fills 2006, 5, 1, 9, 5, 7.
    return std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &time.year, &time.month, &time.day, &time.hour, &time.minute,
                       &time.second) == 6;
}

}  // namespace

std::string backupDigestsJson(const BackupDigests& digests) {
    Json tables = Json::array();
    for (const TableDigestEntry& t : digests.tables) {
        tables.push_back({{"database", t.database},
                          {"table", t.table},
                          {"rows", t.rows},
                          {"digest", t.digest},
                          {"file", t.file},
                          {"charset", t.charset}});
    }
    Json json = {{"format", kFormat},
                 {"version", kVersion},
                 {"algorithm", kAlgorithm},
                 {"task", digests.task},
                 {"run_time", dumpTimeText(digests.run_time)},
                 {"tables", tables}};
    if (digests.snapshot) {
        const SnapshotMoment& m = *digests.snapshot;
        Json snapshot = {{"time", dumpTimeText(m.time)}};
        // The binlog fields are present exactly when the snapshot had binlog data, because parsing
        // infers the flag from whether binlog_file exists.
        if (m.binlog) {
            snapshot["binlog_file"] = m.binlog_file;
            snapshot["binlog_position"] = m.binlog_position;
            snapshot["gtid_position"] = m.gtid_position;
        }
        json["snapshot"] = std::move(snapshot);
    }
    // Names are stored as they are; bytes that are not UTF-8 must not stop the save.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<BackupDigests> parseBackupDigests(const std::string& text) {
    // With exceptions turned off, bad syntax yields a discarded value, which the is_object test
    // below rejects.
    const Json json = Json::parse(text, nullptr, false);
    if (!json.is_object() || json.value("format", "") != kFormat || json.value("algorithm", "") != kAlgorithm)
        return std::nullopt;
    const auto tables = json.find("tables");
    if (tables == json.end() || !tables->is_array()) return std::nullopt;
    BackupDigests digests;
    // at() throws for a missing key and get<> throws for a wrong type; either one discards the
    // whole file, not just the bad table entry.
    try {
        digests.task = json.value("task", "");
        if (!parseRunTime(json.value("run_time", ""), digests.run_time)) return std::nullopt;
        for (const Json& t : *tables) {
            TableDigestEntry entry;
            entry.database = t.at("database").get<std::string>();
            entry.table = t.at("table").get<std::string>();
            entry.rows = t.at("rows").get<uint64_t>();
            entry.digest = t.at("digest").get<std::string>();
            entry.file = t.at("file").get<std::string>();
            // Charset is optional here, so a table without it reads back with an empty charset.
            entry.charset = t.value("charset", "");
            digests.tables.push_back(std::move(entry));
        }
        if (const auto snapshot = json.find("snapshot"); snapshot != json.end()) {
            SnapshotMoment m;
            if (!parseRunTime(snapshot->at("time").get<std::string>(), m.time)) return std::nullopt;
            // This mirrors the writer, which emits binlog_file only when binlog is set;
            // gtid_position may still be absent and then reads as empty.
            m.binlog = snapshot->contains("binlog_file");
            if (m.binlog) {
                m.binlog_file = snapshot->at("binlog_file").get<std::string>();
                m.binlog_position = snapshot->at("binlog_position").get<unsigned long long>();
                m.gtid_position = snapshot->value("gtid_position", "");
            }
            digests.snapshot = m;
        }
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    return digests;
}

bool saveBackupDigests(const std::string& path, const BackupDigests& digests) {
    // The full text is built before anything is written and is handed over in one call.
    return writeFileAtomically(path, backupDigestsJson(digests));
}

std::optional<BackupDigests> loadBackupDigests(const std::string& path) {
    std::string text;
    // An empty path returns nothing without touching the file system.
    if (path.empty() || !readWholeFile(path, text)) return std::nullopt;
    return parseBackupDigests(text);
}

}  // namespace keelvault
