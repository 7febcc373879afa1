# Rows: backup of a database by the backup-to-files engine (keelvault-cli run
# of a type-1 task) against mariadb-dump and mydumper, plain and gzip, for the
# bench database (bench.t) and for the shop database.
# Sourced by bench/run.sh (common.sh loaded, servers up, bench.t and shop made).

BB_DIR=$BENCH_STATE/backup
BB_TASKS=${BB_TASKS:-$BENCH_ROOT/build-bench/bench/bench_restore_tasks}
BB_LIST=$BB_DIR/tasks.tsk
rm -rf "$BB_DIR"
mkdir -p "$BB_DIR/home"
bench_need_mydumper

bb_run() { echo "XDG_DATA_HOME='$BB_DIR/home' '$BENCH_CLI' run '$1' --tasks '$BB_LIST'"; }

# bb_rows DATABASE LABEL: every backup row on one data set.
bb_rows() {
  local db=$1 label=$2 dir=$BB_DIR/$1
  mkdir -p "$dir/sql" "$dir/gz" "$dir/theirs"
  "$BB_TASKS" "$BB_LIST" backup "$db backup" "$BENCH_PORT1" "$db" "$dir/sql" 0
  "$BB_TASKS" "$BB_LIST" backup "$db backup gz" "$BENCH_PORT1" "$db" "$dir/gz" 0 6
  # Buffer mode 1: statements go to the file in batches of 200.
  "$BB_TASKS" "$BB_LIST" backup "$db backup mode 1" "$BENCH_PORT1" "$db" "$dir/sql" 0 0 1 200

  local dump="mariadb-dump --no-defaults -h 127.0.0.1 -P $BENCH_PORT1 -u root --single-transaction $db"
  # Each measurement starts without the files of the one before.
  local clean="rm -rf '$dir'/sql/* '$dir'/gz/* '$dir'/theirs/*"
  # mydumper wants a fresh folder for every run.
  local mydumper="mydumper -h 127.0.0.1 -P $BENCH_PORT1 -u root -B $db -t 2 -r 100000 -o '$dir/theirs/mydumper'"

  bench_compare "backup $label to one SQL file, default options, vs mariadb-dump" \
    "ratio <= 1.0 (--single-transaction), < 64 MB" \
    "$(bb_run "$db backup")" "$dump > '$dir/theirs/dump.sql'" "$clean"
  bench_compare "backup $label to one SQL file, default options, vs mydumper" "ratio <= 1.1 (-t 2 -r 100000)" \
    "$(bb_run "$db backup")" "$mydumper" "$clean"
  bench_compare "backup $label to one SQL file, gzip level 6" "ratio <= 0.77 (mariadb-dump \\| gzip -6), < 128 MB" \
    "$(bb_run "$db backup gz")" "$dump | gzip -6 > '$dir/theirs/dump.sql.gz'" "$clean"
  # The sizes at the same level: the last measurement left gzip's file; ours
  # is made once more, untimed. Ours may be at most 3 % larger.
  bash -c "$(bb_run "$db backup gz")" >/dev/null
  local ours_gz theirs_gz
  ours_gz=$(find "$dir/gz" -name '*.gz' -type f -printf '%s\n' | head -n 1)
  theirs_gz=$(stat -c %s "$dir/theirs/dump.sql.gz")
  awk -v n="$label" -v o="$ours_gz" -v t="$theirs_gz" 'BEGIN {
    printf "| backup %s, gzip level 6 file size | %.1f MB | %.1f MB | %.3f | | size ratio <= 1.03 |\n",
      n, o / 1048576, t / 1048576, o / t }' | tee -a "$BENCH_RESULTS"
  bench_compare "backup $label to one SQL file, buffer mode 1 (200), vs mariadb-dump" "< 64 MB" \
    "$(bb_run "$db backup mode 1")" "$dump > '$dir/theirs/dump.sql'" "$clean"
}

bb_rows bench bench.t
bb_rows shop "shop (8 tables)"
