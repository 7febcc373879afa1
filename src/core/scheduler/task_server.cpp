/*
 * Keeps the task list as a vector of slots, each owning a task record, its run progress, and at
 * most one worker thread with its shared WorkerState. A slot stops its worker by requesting a
 * stop, waiting up to a grace period, cancelling the worker's server connections if it has not
 * finished, and then joining. The server holds the vector's mutex only while it finds or changes
 * slots, and releases it before any stop, so workers that save the list through tasks() are not
 * blocked. stopAll works only after startAll, and it also empties the list.
 */
#include "core/scheduler/task_server.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "core/model/task_list_file.h"

namespace keelvault {

TaskSlot::~TaskSlot() {
    // The destructor always uses a 3-second grace, whatever stop_grace the server has.
    stop(std::chrono::milliseconds(3000));
}

bool TaskSlot::hasWorker() const {
    // A state whose finished flag is set means the thread ended by itself, even though it is not
    // yet joined.
    return state_ && !state_->finished.load();
}

bool TaskSlot::start(TaskEnvironment* env, Engine engine) {
    // A joinable jthread would be stopped and joined when replaced; reap does that join here and
    // drops the old state first.
    reap();
    return launch(std::make_shared<WorkerState>(task_, env, std::move(engine), progress_));
}

bool TaskSlot::request(TaskEnvironment* env, Engine engine, OnDemandRun& run) {
    // offer is refused once the worker has closed its queue on its way out.
    if (state_ && state_->offer(run)) return true;
    // No worker, or one that has ended its work and is on its way out.
    reap();
    auto state = std::make_shared<WorkerState>(task_, env, std::move(engine), progress_, false);
    state->offer(run);
    return launch(std::move(state));
}

bool TaskSlot::launch(std::shared_ptr<WorkerState> state) {
    try {
        // jthread passes its stop_token as runWorker's first argument. If creating the thread
        // throws, state_ is not assigned.
        thread_ = std::jthread(runWorker, state);
    } catch (const std::system_error&) {
        return false;
    }
    state_ = std::move(state);
    return true;
}

void TaskSlot::requestStop() {
    if (thread_.joinable()) thread_.request_stop();
}

void TaskSlot::stop(std::chrono::milliseconds grace) {
    if (!thread_.joinable()) {
        state_.reset();
        return;
    }
    thread_.request_stop();
    // waitFinished returns early once the worker's finished flag is set.
    if (!state_->waitFinished(grace)) {
        // The worker is stuck in a server call; make the call return.
        state_->connections.cancelAll();
    }
    thread_.join();
    state_.reset();
}

void TaskSlot::reap() {
    if (thread_.joinable()) thread_.join();
    state_.reset();
}

TaskServer::TaskServer() = default;

TaskServer::~TaskServer() {
    // The slots are moved out under the lock. Every worker is asked to stop before any join, so
    // the grace periods overlap.
    std::vector<std::unique_ptr<TaskSlot>> slots;
    {
        std::lock_guard lock(slots_mutex_);
        slots.swap(slots_);
    }
    for (auto& slot : slots) slot->requestStop();
    for (auto& slot : slots) slot->stop(stop_grace);
}

int TaskServer::addTask(const CTask& task) {
    const TaskTime now = env_ ? env_->now() : clock_->now();
    auto record = std::make_shared<CTask>(task);
    // run_now is cleared, so an added task does not run at once.
    record->run_now = 0;

    std::lock_guard lock(slots_mutex_);
    const size_t count = slots_.size();
    record->ref_text = std::to_string(now.year) + std::to_string(now.month) + std::to_string(now.day) +
                       std::to_string(now.hour) + std::to_string(now.minute) + std::to_string(now.second) +
                       std::to_string(count);
    // Capacity grows by an eighth of the size, kept between 4 and 1024. Example: 40 slots reserve
    // 45. The slots are held by unique_ptr, so growth never moves a TaskSlot, and pointers from
    // slotAt stay valid.
    if (count == slots_.capacity()) {
        slots_.reserve(count + std::max<size_t>(4, std::min<size_t>(1024, count / 8)));
    }
    slots_.push_back(std::make_unique<TaskSlot>(std::move(record)));
    return static_cast<int>(count);
}

void TaskServer::removeTask(int index) {
    std::unique_ptr<TaskSlot> slot;
    {
        std::lock_guard lock(slots_mutex_);
        if (index < 0 || index >= static_cast<int>(slots_.size())) return;
        slot = std::move(slots_[static_cast<size_t>(index)]);
        // Every later task's index drops by one.
        slots_.erase(slots_.begin() + index);
    }
    // Outside the lock: a worker may be saving the list through tasks().
    slot->stop(stop_grace);
}

void TaskServer::removeAll() {
    while (taskCount() > 0) removeTask(0);
}

int TaskServer::taskCount() const {
    std::lock_guard lock(slots_mutex_);
    return static_cast<int>(slots_.size());
}

TaskSlot* TaskServer::slotAt(int index) const {
    std::lock_guard lock(slots_mutex_);
    if (index < 0 || index >= static_cast<int>(slots_.size())) return nullptr;
    return slots_[static_cast<size_t>(index)].get();
}

CTask& TaskServer::taskAt(int index) {
    std::lock_guard lock(slots_mutex_);
    // at() throws std::out_of_range for a bad index.
    return slots_.at(static_cast<size_t>(index))->task();
}

const CTask& TaskServer::taskAt(int index) const {
    std::lock_guard lock(slots_mutex_);
    return slots_.at(static_cast<size_t>(index))->task();
}

CTask TaskServer::copyTask(int index) const {
    TaskSlot* slot = slotAt(index);
    // The copy is made after slotAt has released the mutex.
    return slot ? CTask(slot->task()) : CTask();
}

int TaskServer::startAll(TaskEnvironment* env) {
    if (env == nullptr) return kTaskServerNoOwner;
    if (started_) return kTaskServerAlreadyStarted;
    // env_ is stored before the loop because startTask reads it.
    env_ = env;
    const int count = taskCount();
    for (int i = 0; i < count; ++i) startTask(i);
    started_ = true;
    return 0;
}

int TaskServer::stopAll() {
    if (!started_) return kTaskServerNotStarted;
    const int count = taskCount();
    // Ask every worker first so they wind down together rather than one
    // grace period after another.
    for (int i = 0; i < count; ++i) {
        if (TaskSlot* slot = slotAt(i)) slot->requestStop();
    }
    for (int i = 0; i < count; ++i) stopTask(i);
    started_ = false;
    // env_ is cleared before removeAll; removeTask still stops any worker that remains.
    env_ = nullptr;
    removeAll();
    return 0;
}

void TaskServer::startTask(int index) {
    TaskSlot* slot = slotAt(index);
    if (slot == nullptr) return;
    CTask& task = slot->task();
    // A Manual task only gets a worker to serve a request to run now.
    const bool scheduled = task.schedule.kind != kScheduleManual || task.run_now.load() == 1;
    const bool known = env_ != nullptr && isKnownTaskType(task.task_type);
    Engine engine = known ? env_->findEngine(task.task_type) : Engine{};
    const bool wanted = scheduled && engine;
    // A worker serves a pending run request on its next cycle; make that now.
    // One that runs on-demand runs only takes up the schedule as well.
    if (slot->hasWorker() && slot->state_->offerSchedule(wanted)) return;
    if (!wanted) return;
    if (!slot->start(env_, std::move(engine))) {
        // When no thread can be made, the task is reset so that it shows as not running.
        task.run_now = 0;
        task.status = kStatusIdle;
        env_->log(task, kLogError, "Failed to create thread!");
    }
}

bool TaskServer::runOnDemand(int index, TaskEnvironment& env, OnDemandRun run) {
    TaskSlot* slot = slotAt(index);
    if (slot == nullptr) return false;
    CTask& task = slot->task();
    // An unknown type gets an empty engine, which the run reports as Failed.
    if (slot->request(&env, env.findEngine(task.task_type), run)) return true;
    env.log(task, kLogError, "Failed to create thread!");
    return false;
}

void TaskServer::stopTask(int index) {
    TaskSlot* slot = slotAt(index);
    if (slot == nullptr) return;
    slot->stop(stop_grace);
    // Idle is set after the join, so no later status write by the worker can replace it.
    slot->task().status = kStatusIdle;
}

bool TaskServer::shouldContinue(const CTask& task) {
    if (task.status.load() == kStatusIdle) return false;
    return task.schedule.kind != kScheduleManual;
}

bool TaskServer::hasWorker(int index) const {
    TaskSlot* slot = slotAt(index);
    return slot != nullptr && slot->hasWorker();
}

RunProgressSnapshot TaskServer::progressAt(int index) const {
    TaskSlot* slot = slotAt(index);
    // The progress belongs to the slot, so it survives from one worker to the next.
    return slot ? slot->progress()->snapshot() : RunProgressSnapshot{};
}

std::vector<std::shared_ptr<const CTask>> TaskServer::tasks() const {
    std::lock_guard lock(slots_mutex_);
    std::vector<std::shared_ptr<const CTask>> out;
    out.reserve(slots_.size());
    // The shared pointers keep each record alive even if its slot is removed meanwhile.
    for (const auto& slot : slots_) out.push_back(slot->taskPtr());
    return out;
}

bool TaskServer::saveTasksTo(const std::filesystem::path& path) const {
    const auto records = tasks();
    std::vector<const CTask*> pointers;
    pointers.reserve(records.size());
    for (const auto& record : records) pointers.push_back(record.get());
    // The raw pointers stay valid because records lives until saveTasks returns.
    return saveTasks(path, pointers);
}

}  // namespace keelvault
