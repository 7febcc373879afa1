/*
 * Carries out the user's edits of the task list on a TaskServer and saves the list after them.
 * Each editing call first refuses while the service runs (held), checks the index, changes the
 * server's records, writes to the task's log and saves through the save_list_ callback.
 * EditOutcome carries the refusal, the index and the save result. When the server has no
 * environment, startTask sets Waiting itself and callers save a second time so the stored status
 * matches. Changes another program made to the stored list are found by identity and merged
 * through decideMerge: storedChangeConflicts only names the conflicts, while takeStoredChanges
 * applies the changes.
 */
#include "core/editing/task_list_service.h"

#include <algorithm>
#include <system_error>

#include "core/editing/command_rules.h"
#include "core/editing/task_name_rules.h"
#include "core/model/task_list_file.h"
#include "core/model/task_log.h"
#include "core/platform/data_folder.h"
#include "core/scheduler/task_environment.h"
#include "core/scheduler/task_server.h"

namespace keelvault {

const char* const kServiceRunningMessage =
    "Keelvault Service is running now.\n\nThe program can't create, edit, delete, start, stop, run and rename any "
    "task when the service is running.\n\nIf you want to change any settings of the task list, please stop the "
    "service at the menu Tools->Service.";

// After each addTask, the server's new record gets the stored ref_text and run_now, so it keeps
// the identity and run request the list holds, whatever addTask set.
void addStoredTasks(const CTaskList& list, TaskServer& server) {
    for (int i = 0; i < list.count(); ++i) {
        const int index = server.addTask(list.at(i));
        CTask& task = server.taskAt(index);
        task.ref_text = list.at(i).ref_text;
        task.run_now = list.at(i).run_now.load();
    }
}

TaskListService::TaskListService(TaskServer& server, TaskEnvironment& env, std::function<bool()> save_list)
    : server_(server), env_(env), save_list_(std::move(save_list)) {}

bool TaskListService::held() const {
    return env_.service_running.load();
}

bool TaskListService::validIndex(int index) const {
    return index >= 0 && index < server_.taskCount();
}

// Without a callback nothing is written, and the save counts as failed.
bool TaskListService::save() const {
    return save_list_ ? save_list_() : false;
}

bool TaskListService::saveAs(const std::filesystem::path& file) const {
    return server_.saveTasksTo(file);
}

// Each name is read under its task's lock. The first match wins, and -1 means no task has the
// name.
int TaskListService::indexOf(const std::string& name) const {
    for (int i = 0; i < server_.taskCount(); ++i) {
        const CTask& task = server_.taskAt(i);
        std::lock_guard lock(task.mutex());
        if (task.name == name) return i;
    }
    return -1;
}

namespace {

// The part of a log name taken from the task name: no control characters
// and short enough for a file name, whatever the name holds (a stored list
// may come from anywhere, and a NUL would cut the path short).
std::string logNameStem(const std::string& task_name) {
    // Bytes below 0x20 and 0x7F are dropped. Copying stops once the stem is one byte over
    // kMaxTaskNameBytes, which is enough to know it must be cut.
    std::string stem;
    stem.reserve(std::min(task_name.size(), kMaxTaskNameBytes));
    for (char c : task_name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) stem += c;
        if (stem.size() > kMaxTaskNameBytes) break;
    }
    if (stem.size() > kMaxTaskNameBytes) {
        // Cut before a character, never inside one of UTF-8's several bytes.
        size_t cut = kMaxTaskNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        // stem[cut] exists because the stem is longer than cut. Backing off over continuation
        // bytes lands on the lead byte of the character that would cross the limit, and that
        // character is dropped whole.
        stem.resize(cut);
    }
    return stem;
}

std::string nameOf(const CTask& task) {
    std::lock_guard lock(task.mutex());
    return task.name;
}

// More numbered names than any folder holds; the search ends whatever the folder does.
constexpr int kMaxLogNameTries = 10000;

}  // namespace

// A name counts as taken when its log file exists or any task on the server already uses it. The
// first free name wins: first base, then base with "_2", "_3" and so on inserted before its last
// four characters. The search stops at kMaxLogNameTries whatever the result.
std::string TaskListService::freshLogName(const std::string& task_name, const TaskTime& created) const {
    // Two tasks of one name made within a second would share a log; each gets its own.
    const auto taken = [&](const std::string& log_name) {
        std::error_code ec;  // a name the folder cannot tell about is not taken: its log is simply not written
        if (std::filesystem::exists(logFilePath(env_.logsFolder(), log_name), ec)) return true;
        for (const auto& task : server_.tasks()) {
            if (task->log_name == log_name) return true;
        }
        return false;
    };
    const std::string base = makeLogName(logNameStem(task_name), created);
    std::string log_name = base;
    for (int n = 2; n <= kMaxLogNameTries && taken(log_name); ++n) {
        log_name = base;
        log_name.insert(log_name.size() - 4, "_" + std::to_string(n));
    }
    return log_name;
}

// The template's run state and backups are reset and created_at is set to now. The empty info line
// creates the log file, so the next freshLogName call sees the name as taken even before this task
// is added.
CTask TaskListService::prepareNewTask(const CTask& task) const {
    CTask prepared(task);
    const TaskTime now = env_.now();
    prepared.status = kStatusIdle;
    prepared.run_now = 0;
    prepared.created_at = now;
    prepared.started_at.clear();
    prepared.last_run.clear();
    prepared.next_run.clear();
    // Retention of the new task must never delete files another task made.
    prepared.backups.clear();
    prepared.log_name = freshLogName(prepared.name, now);
    appendLog(env_.logsFolder(), prepared.log_name, kLogInfo, "", now);
    return prepared;
}

// run_now is set before server_.startTask, so the start sees it. When the server has no
// environment, a scheduled start that is not a run-now is marked Waiting here.
void TaskListService::startTask(int index, bool run_now) {
    if (!validIndex(index)) return;
    CTask& task = server_.taskAt(index);
    task.run_now = run_now ? 1 : 0;
    server_.startTask(index);
    if (server_.environment() == nullptr && !run_now && task.schedule.kind != kScheduleManual) {
        task.status = kStatusWaiting;
    }
}

// The list is saved once right after the add. A scheduled task is then started and, without an
// environment, saved again so the file holds Waiting; saved is true only when every save
// succeeded. Manual tasks stay Idle.
EditOutcome TaskListService::addNewTask(const CTask& prepared, const std::string& log_line, bool append_to_new_tasks) {
    EditOutcome outcome;
    if (held()) {
        outcome.refusal = kServiceRunningMessage;
        return outcome;
    }
    outcome.index = server_.addTask(prepared);
    outcome.saved = save();
    CTask& added = server_.taskAt(outcome.index);
    if (append_to_new_tasks) appendNewTask(newTasksFilePath(env_.data_folder), added);
    env_.log(added, kLogInfo, log_line);
    if (added.schedule.kind != kScheduleManual) {
        startTask(outcome.index, false);
        if (server_.environment() == nullptr) outcome.saved = save() && outcome.saved;
    } else {
        added.status = kStatusIdle;
    }
    return outcome;
}

// Refused while the task is not Idle or a worker still holds it, because the whole record is
// overwritten. The run state that came with `edited` is reset, and a scheduled task is then
// restarted with the same second save as in addNewTask.
EditOutcome TaskListService::replaceTask(int index, const CTask& edited) {
    EditOutcome outcome;
    outcome.index = index;
    if (held()) {
        outcome.refusal = kServiceRunningMessage;
        return outcome;
    }
    if (!validIndex(index)) {
        outcome.refusal = "Please choose a task item!";
        return outcome;
    }
    CTask& task = server_.taskAt(index);
    if (task.status.load() != kStatusIdle || server_.hasWorker(index)) {
        outcome.refusal = kEditNotIdleMessage;
        return outcome;
    }
    task = edited;
    task.run_now = 0;
    task.status = kStatusIdle;
    outcome.saved = save();
    env_.log(task, kLogInfo, "Edit task");
    if (task.schedule.kind != kScheduleManual) {
        startTask(index, false);
        if (server_.environment() == nullptr) outcome.saved = save() && outcome.saved;
    }
    return outcome;
}

// Invalid indexes are skipped, and the result lists the new indexes in order. Each copy gets
// "_Copy" appended to its name, its own creation time and log, and is added Idle. The list is
// saved once, and only if a copy was made.
std::vector<int> TaskListService::copyTasks(const std::vector<int>& indexes) {
    std::vector<int> copies;
    if (held()) return copies;
    for (int index : indexes) {
        if (!validIndex(index)) continue;
        CTask copy = server_.copyTask(index);
        const TaskTime now = env_.now();
        copy.name += "_Copy";
        copy.created_at = now;
        copy.log_name = freshLogName(copy.name, now);
        // The copy made no backups: retention must never delete the source's files.
        copy.backups.clear();
        appendLog(env_.logsFolder(), copy.log_name, kLogInfo, "", now);
        const int added_index = server_.addTask(copy);
        CTask& added = server_.taskAt(added_index);
        added.status = kStatusIdle;
        added.run_now = 0;
        env_.log(added, kLogInfo, "Create task by Copy");
        copies.push_back(added_index);
    }
    if (!copies.empty()) save();
    return copies;
}

// An empty log name means there is nothing to delete. A failed removal is ignored through ec, and
// the run history is touched only when a data folder is set.
void TaskListService::deleteLogOf(const CTask& task) const {
    if (task.log_name.empty()) return;
    std::error_code ec;
    std::filesystem::remove(logFilePath(env_.logsFolder(), task.log_name), ec);
    // Its runs go with it.
    if (!env_.data_folder.empty()) removeRunHistory(env_.runHistoryPath(), task.log_name);
}

// Stops the task when it is not Idle or still has a worker. It then marks the task through
// ref_text, so deleteTasks can find it after earlier removals have shifted the indexes.
void TaskListService::markAndStop(int index) {
    CTask& task = server_.taskAt(index);
    if (task.status.load() != kStatusIdle || server_.hasWorker(index)) server_.stopTask(index);
    task.status = kStatusIdle;
    std::lock_guard lock(task.mutex());  // another task's worker may be saving the list
    task.ref_text = kDeletionMark;
}

// Works in two passes. Marking first keeps the given indexes valid, and a repeated index only
// marks its task twice. The sweep then removes every marked task, advancing only past a task it
// keeps.
bool TaskListService::deleteTasks(const std::vector<int>& indexes) {
    if (held()) return false;
    for (int index : indexes) {
        if (validIndex(index)) markAndStop(index);
    }
    for (int i = 0; i < server_.taskCount();) {
        const CTask& task = server_.taskAt(i);
        if (task.ref_text == kDeletionMark) {
            deleteLogOf(task);
            server_.removeTask(i);
        } else {
            ++i;
        }
    }
    return save();
}

// Always works on index 0 until the list is empty, so shifting indexes never matter.
bool TaskListService::deleteAll() {
    if (held()) return false;
    while (server_.taskCount() > 0) {
        markAndStop(0);
        deleteLogOf(server_.taskAt(0));
        server_.removeTask(0);
    }
    return save();
}

// Names come in server order, so each name's position is the own_index that checkTaskName skips.
std::vector<std::string> TaskListService::taskNames() const {
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(server_.taskCount()));
    for (int i = 0; i < server_.taskCount(); ++i) names.push_back(server_.taskAt(i).name);
    return names;
}

// An empty string means the name is accepted.
std::string TaskListService::nameRefusal(const std::string& name, int own_index) const {
    const auto checked = checkTaskName(TaskNameTexts{name, {}}, taskNames(), own_index);
    return checked ? std::string() : checked.failure().message;
}

std::string TaskListService::renameRefusal(int index, const std::string& name) const {
    if (held()) return kServiceRunningMessage;
    if (!validIndex(index)) return "Please choose a task!";
    return nameRefusal(name, index);
}

// Refusals come from renameRefusal, and the name is the only field changed.
EditOutcome TaskListService::renameTask(int index, const std::string& name) {
    EditOutcome outcome;
    outcome.index = index;
    outcome.refusal = renameRefusal(index, name);
    if (!outcome.ok()) return outcome;
    CTask& task = server_.taskAt(index);
    {
        std::lock_guard lock(task.mutex());  // its engine or a worker's save may be reading it
        task.name = name;
    }
    // Written at once, so another program finds the task under its new name.
    outcome.saved = save();
    return outcome;
}

// The file is read into its own list first, so a failed load leaves the server as it was. A
// started server is stopped, gets the stored tasks, and is started again with the same
// environment. A stopped server has its tasks removed first.
EditOutcome TaskListService::loadFrom(const std::filesystem::path& file) {
    EditOutcome outcome;
    if (held()) {
        outcome.refusal = kServiceRunningMessage;
        return outcome;
    }
    CTaskList list;
    if (!loadTaskList(file, list)) {
        outcome.refusal = kLoadFailedMessage;
        return outcome;
    }
    const bool was_started = server_.isStarted();
    TaskEnvironment* runner = server_.environment();
    if (was_started) {
        server_.stopAll();
    } else {
        server_.removeAll();
    }
    addStoredTasks(list, server_);
    if (was_started) server_.startAll(runner);
    outcome.saved = save();
    return outcome;
}

// Starts only an Idle scheduled task with no worker. It writes nothing itself, so start saves once
// and startAll saves once for all tasks.
bool TaskListService::startOne(int index) {
    if (held() || !validIndex(index)) return false;
    // A worker just started may not have left Idle yet.
    if (!isIdleScheduled(factsOf(server_.taskAt(index))) || server_.hasWorker(index)) return false;
    env_.log(server_.taskAt(index), kLogInfo, "Start task");
    startTask(index, false);
    return true;
}

bool TaskListService::start(int index) {
    if (!startOne(index)) return false;
    save();  // the stored status says what runs, for the other programs
    return true;
}

// run_now is cleared before the stop, and the status is set Idle after it. A task that is neither
// active nor held by a worker is left alone, and false is returned.
bool TaskListService::stop(int index) {
    if (held() || !validIndex(index)) return false;
    CTask& task = server_.taskAt(index);
    // A worker just started may not have left Idle yet; it is stopped all the same.
    if (!isActive(factsOf(task)) && !server_.hasWorker(index)) return false;
    env_.log(task, kLogInfo, "Stop task");
    task.run_now = 0;
    server_.stopTask(index);
    task.status = kStatusIdle;
    save();
    return true;
}

// Refused only while the task is Running, so a Waiting task starts at once. The list is not saved
// here.
bool TaskListService::runImmediately(int index) {
    if (held() || !validIndex(index)) return false;
    if (server_.taskAt(index).status.load() == kStatusRunning) return false;
    env_.log(server_.taskAt(index), kLogInfo, "Run task immediately");
    startTask(index, true);
    return true;
}

// startOne checks held for each task, so this returns 0 while the service runs.
int TaskListService::startAll() {
    int started = 0;
    for (int i = 0; i < server_.taskCount(); ++i) started += startOne(i) ? 1 : 0;
    if (started > 0) save();
    return started;
}

// Applies the same stop steps as stop to every active or worker-held task, with one save when any
// task stopped.
int TaskListService::stopAll() {
    if (held()) return 0;
    int stopped = 0;
    for (int i = 0; i < server_.taskCount(); ++i) {
        CTask& task = server_.taskAt(i);
        if (!isActive(factsOf(task)) && !server_.hasWorker(i)) continue;
        task.run_now = 0;
        server_.stopTask(i);
        task.status = kStatusIdle;
        env_.log(task, kLogInfo, "Stop task");
        ++stopped;
    }
    if (stopped > 0) save();
    return stopped;
}

// Computed afresh from the server's records on each call, so each identityOf or indexOfIdentity
// call costs a full pass. Repeated tasks are numbered by their order on the server.
std::vector<std::string> TaskListService::identities() const {
    const auto records = server_.tasks();
    std::vector<const CTask*> tasks;
    tasks.reserve(records.size());
    for (const auto& record : records) tasks.push_back(record.get());
    return taskIdentities(tasks);
}

// Empty when the index is out of range.
std::string TaskListService::identityOf(int index) const {
    const std::vector<std::string> all = identities();
    return index >= 0 && index < static_cast<int>(all.size()) ? all[static_cast<size_t>(index)] : std::string();
}

int TaskListService::indexOfIdentity(const std::string& identity) const {
    const std::vector<std::string> all = identities();
    const auto found = std::find(all.begin(), all.end(), identity);
    return found == all.end() ? -1 : static_cast<int>(found - all.begin());
}

// Makes no change. decideMerge marks a conflict without a local record only for a change that has
// a stored record, so change.stored is present whenever mine is null.
std::vector<std::string> TaskListService::storedChangeConflicts(const std::vector<StoredTaskChange>& changes) const {
    std::vector<std::string> names;
    for (const StoredTaskChange& change : changes) {
        const int index = indexOfIdentity(change.identity);
        const CTask* mine = index >= 0 ? &server_.taskAt(index) : nullptr;
        if (!decideMerge(change, mine).conflict) continue;
        names.push_back(mine ? nameOf(*mine) : change.stored->name);
    }
    return names;
}

// A stored Idle stops an active task and marks it Idle. A stored Waiting starts a task that is
// inactive and not manual. Any other status, and Waiting on an active or manual task, changes
// nothing.
void TaskListService::followStoredStatus(int index, uint8_t status) {
    CTask& task = server_.taskAt(index);
    const bool active = isActive(factsOf(task)) || server_.hasWorker(index);
    if (status == kStatusIdle) {
        if (active) {
            task.run_now = 0;
            server_.stopTask(index);
        }
        task.status = kStatusIdle;
    } else if (status == kStatusWaiting && !active && task.schedule.kind != kScheduleManual) {
        startTask(index, false);
    }
}

// A change beyond name and comment stops an active task before takeDefinition, and the task is
// started again afterwards. Name and comment alone are taken under the lock while the task keeps
// running. When the stored status does not settle the restart, the task is marked Idle so
// followStoredStatus sees it as inactive, then follows Waiting, which starts it unless its
// schedule is manual.
void TaskListService::updateFromStored(int index, const StoredTaskChange& change, const MergeDecision& decision) {
    CTask& task = server_.taskAt(index);
    const CTask& stored = *change.stored;
    bool restart = false;
    if (decision.take_definition) {
        if (definitionNeedsIdleTask(task, stored)) {
            // Every other field is read by a running engine without a lock.
            restart = isActive(factsOf(task)) || server_.hasWorker(index);
            if (restart) {
                task.run_now = 0;
                server_.stopTask(index);
            }
            takeDefinition(task, stored);
        } else {
            std::lock_guard lock(task.mutex());
            task.name = stored.name;
            task.comment = stored.comment;
        }
    }
    mergeRunRecords(task, change);
    if (decision.take_status) {
        followStoredStatus(index, stored.status.load());
    } else if (restart) {
        task.status = kStatusIdle;
        followStoredStatus(index, kStatusWaiting);
    }
}

// Changes are applied in order, and conflicts are named as they are met. Removals wait until the
// end, so the indexes found for later changes still match the current list. An added task joins as
// Idle with run_now cleared, then follows the stored status.
std::vector<std::string> TaskListService::takeStoredChanges(const std::vector<StoredTaskChange>& changes) {
    std::vector<std::string> names;
    std::vector<int> removed;
    for (const StoredTaskChange& change : changes) {
        const int index = indexOfIdentity(change.identity);
        const CTask* mine = index >= 0 ? &server_.taskAt(index) : nullptr;
        const MergeDecision decision = decideMerge(change, mine);
        if (decision.conflict) names.push_back(mine ? nameOf(*mine) : change.stored->name);
        switch (decision.step) {
            case MergeStep::Nothing:
                break;
            case MergeStep::Update:
                updateFromStored(index, change, decision);
                break;
            case MergeStep::Remove:
                removed.push_back(index);
                break;
            case MergeStep::Add: {
                CTaskList one;
                one.append(*change.stored);
                // Added as Idle, so followStoredStatus sees it as inactive and can start it when
                // the stored status is Waiting.
                one.at(0).status = kStatusIdle;
                addStoredTasks(one, server_);
                const int added = server_.taskCount() - 1;
                server_.taskAt(added).run_now = 0;
                // A run stored by another runner stands for a task that waits.
                const uint8_t status = change.stored->status.load();
                followStoredStatus(added, status == kStatusRunning ? uint8_t{kStatusWaiting} : status);
                break;
            }
        }
    }
    // From the last, so the indexes still to come stay valid.
    std::sort(removed.rbegin(), removed.rend());
    for (int index : removed) {
        if (isActive(factsOf(server_.taskAt(index))) || server_.hasWorker(index)) server_.stopTask(index);
        server_.removeTask(index);
    }
    return names;
}

}  // namespace keelvault
