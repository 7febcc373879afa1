# Rows: backups of a ledger that four writers keep changing, and the longest
# a writer waits for one transaction meanwhile: our backup with the
# consistent snapshot, mariadb-dump --single-transaction, and our backup with
# "lock tables" (snapshot off). Then the cost of the snapshot without
# writers: the bench database backed up with it on and off.
# Sourced by bench/run.sh (common.sh loaded, servers up, bench.t made).

BS_DIR=$BENCH_STATE/snapshot
BS_LIST=$BS_DIR/tasks.tsk
BS_CORE_LIB=${BS_CORE_LIB:-$BENCH_ROOT/build-bench/src/core/libkeelvault_core.a}
BS_ACCOUNTS=${BS_ACCOUNTS:-1000000}
rm -rf "$BS_DIR"
mkdir -p "$BS_DIR/home" "$BS_DIR/out" "$BS_DIR/theirs"

if [ "$(bench_sql 1 -N -e 'SELECT COUNT(*) FROM ledger.accounts' 2>/dev/null)" != "$BS_ACCOUNTS" ]; then
  echo "Creating the ledger ($BS_ACCOUNTS accounts)..." >&2
  bench_sql 1 -e "DROP DATABASE IF EXISTS ledger; CREATE DATABASE ledger; USE ledger;
    CREATE TABLE accounts (id INT PRIMARY KEY, balance BIGINT NOT NULL, owner VARCHAR(40)) ENGINE=InnoDB;
    CREATE TABLE journal (id BIGINT AUTO_INCREMENT PRIMARY KEY, account INT NOT NULL, amount BIGINT NOT NULL,
      KEY (account)) ENGINE=InnoDB;
    INSERT INTO accounts SELECT seq, 1000, CONCAT('owner-', seq) FROM seq_1_to_$BS_ACCOUNTS;"
fi

# One program writes the tasks (tasks LIST PORT FOLDER) and runs the writers
# (writers PORT THREADS ACCOUNTS STOP_FILE): each moves an amount between two
# accounts and journals it in one transaction until STOP_FILE exists, then
# prints the longest transaction in seconds and the number committed.
cat >"$BS_DIR/snapshot_bench.cpp" <<'CPP'
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/mysql_session.h"
#include "core/model/task.h"
#include "core/model/task_list_file.h"

using namespace keelvault;

CServerSettings server(const char* port) {
    CServerSettings s;
    s.host = "127.0.0.1";
    s.port = std::atoi(port);
    s.user = "root";
    return s;
}

CDatabaseItem wholeDatabase(const CServerSettings& s, const std::string& name) {
    CDatabaseItem database;
    database.selected = 2;
    database.name = name;
    MySqlSession session;
    std::vector<TableEntry> tables;
    if (session.open(s) && session.selectDatabase(name) && session.listTables(tables)) {
        for (const TableEntry& t : tables) database.tables.push_back(CTableItem{1, t.kind, name, t.name});
    }
    return database;
}

int tasks(char** argv) {
    const CServerSettings s = server(argv[3]);
    CTaskList list;
    const auto add = [&](const char* name, const char* database, bool snapshot) {
        CTask task;
        task.task_type = kTypeBackupToFiles;
        task.source = s;
        task.databases = {wholeDatabase(s, database)};
        task.name = name;
        task.log_name = std::string(name) + ".log";
        task.backup_options.backup_directory = argv[4];
        task.backup_options.flags[kOptConsistentSnapshot] = snapshot ? 1 : 0;
        list.append(task);
    };
    add("ledger snapshot", "ledger", true);
    add("ledger lock tables", "ledger", false);
    add("bench snapshot", "bench", true);
    add("bench no snapshot", "bench", false);
    return saveTaskList(argv[2], list) ? 0 : 1;
}

int writers(char** argv) {
    const CServerSettings s = server(argv[2]);
    const int threads = std::atoi(argv[3]);
    const int accounts = std::atoi(argv[4]);
    const std::string stop_file = argv[5];
    std::atomic<long long> longest_us{0}, committed{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&, i] {
            MySqlSession session;
            if (!session.open(s) || !session.selectDatabase("ledger")) return;
            std::mt19937 random(static_cast<unsigned>(i) + 1);
            std::uniform_int_distribution<int> pick(1, accounts);
            while (!stop) {
                const std::string a = std::to_string(pick(random)), b = std::to_string(pick(random));
                const auto began = std::chrono::steady_clock::now();
                bool ok = session.execute("START TRANSACTION") &&
                          session.execute("UPDATE accounts SET balance = balance - 5 WHERE id = " + a) &&
                          session.execute("UPDATE accounts SET balance = balance + 5 WHERE id = " + b) &&
                          session.execute("INSERT INTO journal (account, amount) VALUES (" + a + ", -5), (" + b +
                                          ", 5)") &&
                          session.execute("COMMIT");
                if (!ok) session.execute("ROLLBACK");
                const long long us = std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now() - began)
                                         .count();
                if (ok) ++committed;
                long long seen = longest_us;
                while (us > seen && !longest_us.compare_exchange_weak(seen, us)) {
                }
            }
        });
    }
    while (::access(stop_file.c_str(), F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    for (std::thread& t : pool) t.join();
    std::printf("%.3f %lld\n", static_cast<double>(longest_us) / 1e6, static_cast<long long>(committed));
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "tasks") return tasks(argv);
    if (argc == 6 && std::string(argv[1]) == "writers") return writers(argv);
    return 2;
}
CPP
# shellcheck disable=SC2046
c++ -std=c++20 -O1 -I"$BENCH_ROOT/src" $(pkg-config --cflags libmariadb) "$BS_DIR/snapshot_bench.cpp" \
  "$BS_CORE_LIB" $(pkg-config --libs libmariadb) -lz -pthread -o "$BS_DIR/snapshot_bench"
"$BS_DIR/snapshot_bench" tasks "$BS_LIST" "$BENCH_PORT1" "$BS_DIR/out"

bs_run() { echo "XDG_DATA_HOME='$BS_DIR/home' '$BENCH_CLI' run '$1' --tasks '$BS_LIST' >/dev/null"; }

# bs_stall COMMAND: runs COMMAND while 4 writers run (from a second before it
# to its end); prints the longest transaction of any writer in seconds.
bs_stall() {
  local stop=$BS_DIR/stop out=$BS_DIR/writers.out
  rm -f "$stop" "$out"
  "$BS_DIR/snapshot_bench" writers "$BENCH_PORT1" 4 "$BS_ACCOUNTS" "$stop" >"$out" &
  local pid=$!
  sleep 1
  bash -c "$1" >/dev/null 2>&1 || echo "benchmark command failed: $1" >&2
  touch "$stop"
  wait "$pid"
  rm -rf "$BS_DIR"/out/* "$BS_DIR"/theirs/*
  cut -d' ' -f1 "$out"
}

bs_ours=() bs_dump=() bs_locks=()
for ((i = 0; i < BENCH_PAIRS; i++)); do
  bs_ours+=("$(bs_stall "$(bs_run 'ledger snapshot')")")
  bs_dump+=("$(bs_stall "mariadb-dump --no-defaults -h 127.0.0.1 -P $BENCH_PORT1 -u root --single-transaction ledger \
    > '$BS_DIR/theirs/dump.sql'")")
  bs_locks+=("$(bs_stall "$(bs_run 'ledger lock tables')")")
done
bs_o=$(printf '%s\n' "${bs_ours[@]}" | bench_median)
bs_t=$(printf '%s\n' "${bs_dump[@]}" | bench_median)
bs_l=$(printf '%s\n' "${bs_locks[@]}" | bench_median)
for bs_line in \
  "$(awk -v o="$bs_o" -v t="$bs_t" 'BEGIN { printf "| longest writer stall (4 writers) during a backup of the ledger: ours with the snapshot vs mariadb-dump --single-transaction | %.3f s | %.3f s | %.2f | - | ours < 1 s |\n", o, t, (t > 0 ? o / t : 0) }')" \
  "$(awk -v o="$bs_l" -v t="$bs_t" 'BEGIN { printf "| longest writer stall (4 writers) during a backup of the ledger: ours with \"lock tables\" (no snapshot) vs mariadb-dump --single-transaction | %.3f s | %.3f s | %.2f | - | for comparison |\n", o, t, (t > 0 ? o / t : 0) }')"; do
  echo "$bs_line"
  echo "$bs_line" >>"$BENCH_RESULTS"
done

bench_compare "backup bench to one SQL file without writers: ours with the snapshot vs ours without" \
  "ratio <= 1.05" "$(bs_run 'bench snapshot')" "$(bs_run 'bench no snapshot')" "rm -rf '$BS_DIR'/out/*"
