#pragma once

#include <string>
#include <vector>

#include "core/model/task.h"
#include "core/platform/status.h"

namespace keelvault {

// A backup run keeps the digests of its tables in a file beside its backup
// files: "<first backup file>.digests". Its name and its removal live here,
// below the engine that writes it, so retention can drop it with the copy.

// Empty when there are no files.
std::string backupDigestsPath(const std::vector<std::string>& files);
std::string backupDigestsPath(const CBackupRecord& record);
bool hasBackupDigests(const CBackupRecord& record);
// Removes the record's digests file, if it has one; a file already gone is
// no failure.
Status removeBackupDigests(const CBackupRecord& record);

}  // namespace keelvault
