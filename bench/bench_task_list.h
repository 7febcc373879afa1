#pragma once

// Shared by the benchmark task writers: puts a task into a task list file,
// replacing the one of the same name, and lists a database's tables.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/engine/mysql_session.h"
#include "core/model/task.h"
#include "core/model/task_list_file.h"

namespace keelvault::bench {

// The whole database NAME on the server, its tables listed as the wizard
// stores them; false (and a message) when they cannot be listed.
inline bool wholeDatabase(const CServerSettings& server, const std::string& name, CDatabaseItem& database) {
    database.selected = kWholeDatabase;
    database.name = name;
    MySqlSession session;
    std::vector<TableEntry> tables;
    if (!session.open(server) || !session.selectDatabase(name) || !session.listTables(tables)) {
        std::fprintf(stderr, "cannot list the tables of %s\n", name.c_str());
        return false;
    }
    for (const TableEntry& table : tables) database.tables.push_back(CTableItem{1, table.kind, name, table.name});
    return true;
}

inline int putTask(const std::filesystem::path& list_path, const CTask& task) {
    CTaskList list;
    if (std::filesystem::exists(list_path) && !loadTaskList(list_path, list)) {
        std::fprintf(stderr, "cannot read %s\n", list_path.c_str());
        return 1;
    }
    for (int i = 0; i < list.count(); ++i) {
        if (list.at(i).name == task.name) {
            list.removeAt(i);
            break;
        }
    }
    list.append(task);
    if (!saveTaskList(list_path, list)) {
        std::fprintf(stderr, "cannot write %s\n", list_path.c_str());
        return 1;
    }
    return 0;
}

}  // namespace keelvault::bench
