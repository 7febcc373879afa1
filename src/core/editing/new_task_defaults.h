#pragma once

#include <cstdint>
#include <vector>

#include "core/model/task.h"

namespace keelvault {

// What a new task starts with, the same for the wizard, keelvault-cli add
// and the demo task list.

// The export options of a new export task writing `format` (1 CSV, 2 XML,
// 3 HTML, 4 TEXT): the separators the export page puts in for the format,
// as the characters they stand for, no column names, no folder yet.
CExportOptions newExportOptions(uint8_t format);

// The types that back up or copy tables (1, 2, 3, 7, 8): those the
// consistent snapshot option applies to.
bool readsTablesForCopy(int type);

// The backup options of a new task of the type: every option at its
// default, files whose lines end in "\n" as on Linux (the backup file page
// can still choose "\r\n"), and backups and copies read at one consistent
// moment.
CBackupOptions newBackupOptions(int type);

// A new record of the type (1..8; any other value gives type 1), every field
// at its default (newBackupOptions); an export task gets the options of
// `export_format`.
CTask newTaskOfType(int type, uint8_t export_format = 1);

// The "newly-created" options that follow from what a new task chose.
struct NewSelectionFlags {
    bool new_tables = false;     // a whole database is chosen: tables made in it later go too
    bool new_databases = false;  // every database of the server is chosen: databases made later go too

    bool operator==(const NewSelectionFlags&) const = default;
};

// For the task types whose pages offer the options (new tables: 1, 2, 3, 8;
// new databases: 1, 2). `lists_whole_server` says that `databases` lists
// every database of the server, as the wizard's tree does; a list written
// by hand may name only some, and new databases would then take all the
// others as well, so they are never turned on for it.
NewSelectionFlags newSelectionFlags(int type, const std::vector<CDatabaseItem>& databases, bool lists_whole_server);

// Sets options 6 and 7 of a new task from its type and selection.
void applyNewSelectionFlags(CTask& task, bool lists_whole_server);

}  // namespace keelvault
