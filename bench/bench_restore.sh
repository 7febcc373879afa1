# Rows: restore of dumps by the restore engine (keelvault-cli run of a type-6
# task), for bench.t and for the shop database: our dumps (single rows,
# multiple rows, gzip) against the mariadb client replaying a default
# mariadb-dump file of the same data, against myloader, and against the
# server's own LOAD DATA INFILE of the same rows (the limit).
# Sourced by bench/run.sh (common.sh loaded, servers up, bench.t and shop made).

BR_DIR=$BENCH_STATE/restore
BR_TASKS=${BR_TASKS:-$BENCH_ROOT/build-bench/bench/bench_restore_tasks}
BR_LIST=$BR_DIR/tasks.tsk
# Our restore reads its connection count from keelvault.conf in the data
# folder; the limit row loads on as many connections.
BR_CONNECTIONS=${BENCH_RESTORE_CONNECTIONS:-4}
rm -rf "$BR_DIR"
mkdir -p "$BR_DIR/home/keelvault"
echo "restore_connections = $BR_CONNECTIONS" >"$BR_DIR/home/keelvault/keelvault.conf"
source "$BENCH_ROOT/bench/load_limit.sh"
bench_need_mydumper

br_run() { echo "XDG_DATA_HOME='$BR_DIR/home' '$BENCH_CLI' run '$1' --tasks '$BR_LIST'"; }
br_client2="mariadb --no-defaults -h 127.0.0.1 -P $BENCH_PORT2 -u root"

# br_rows DATABASE LABEL: every restore row on one data set.
br_rows() {
  local db=$1 label=$2 dir=$BR_DIR/$1
  mkdir -p "$dir/single" "$dir/multi" "$dir/gz"
  # The dumps: three by our backup engine (default options, multiple rows,
  # default options with gzip), one by mariadb-dump (also gzipped), one by mydumper.
  "$BR_TASKS" "$BR_LIST" backup "$db single" "$BENCH_PORT1" "$db" "$dir/single" 0
  "$BR_TASKS" "$BR_LIST" backup "$db multi" "$BENCH_PORT1" "$db" "$dir/multi" 1
  "$BR_TASKS" "$BR_LIST" backup "$db gz" "$BENCH_PORT1" "$db" "$dir/gz" 0 6
  local t
  for t in single multi gz; do bash -c "$(br_run "$db $t")" >/dev/null; done
  local single multi gz std=$dir/mariadb-dump.sql
  single=$(ls "$dir"/single/*.sql)
  multi=$(ls "$dir"/multi/*.sql)
  gz=$(ls "$dir"/gz/*.sql.gz)
  mariadb-dump --no-defaults -h 127.0.0.1 -P "$BENCH_PORT1" -u root --databases "$db" >"$std"
  gzip -6 -c "$std" >"$std.gz"
  mydumper -t 2 -h 127.0.0.1 -P "$BENCH_PORT1" -u root -B "$db" -o "$dir/mydumper" >&2
  local myloader="myloader -t 2 -h 127.0.0.1 -P $BENCH_PORT2 -u root -o -d '$dir/mydumper'"

  "$BR_TASKS" "$BR_LIST" restore "restore $db single m0" "$BENCH_PORT2" "$single" 0 200
  "$BR_TASKS" "$BR_LIST" restore "restore $db multi m0" "$BENCH_PORT2" "$multi" 0 200
  "$BR_TASKS" "$BR_LIST" restore "restore $db multi m1" "$BENCH_PORT2" "$multi" 1 200
  "$BR_TASKS" "$BR_LIST" restore "restore $db std m0" "$BENCH_PORT2" "$std" 0 200
  "$BR_TASKS" "$BR_LIST" restore "restore $db gz m0" "$BENCH_PORT2" "$gz" 0 200

  local fresh="$br_client2 -e 'DROP DATABASE IF EXISTS \`$db\`'" check
  check=$(bench_same_data_check "$db")
  local goal="ratio <= 0.5, < 128 MB"
  # Ours on our own dumps against the standard tools on theirs, of the same data.
  bench_compare "restore $label: our dump, single rows, buffer mode 0, vs mariadb < mariadb-dump file" "$goal" \
    "$(br_run "restore $db single m0")" "$br_client2 < '$std'" "$fresh" "$check"
  bench_compare "restore $label: our dump, single rows, buffer mode 0, vs myloader -t 2 (mydumper -t 2 dump)" \
    "ratio <= 0.67, < 128 MB" "$(br_run "restore $db single m0")" "$myloader" "$fresh" "$check"
  bench_compare "restore $label: our dump, multiple rows, buffer mode 0, vs mariadb < mariadb-dump file" "$goal" \
    "$(br_run "restore $db multi m0")" "$br_client2 < '$std'" "$fresh" "$check"
  bench_compare "restore $label: our dump, multiple rows, buffer mode 1 (200), vs mariadb < mariadb-dump file" "$goal" \
    "$(br_run "restore $db multi m1")" "$br_client2 < '$std'" "$fresh" "$check"
  # Both sides on the same default mariadb-dump file, plain and gzipped.
  bench_compare "restore $label: default mariadb-dump file" "$goal" \
    "$(br_run "restore $db std m0")" "$br_client2 < '$std'" "$fresh" "$check"
  bench_compare "restore $label: our gzip dump (level 6), vs gzip -dc of the mariadb-dump file into mariadb" "$goal" \
    "$(br_run "restore $db gz m0")" "gzip -dc '$std.gz' | $br_client2" "$fresh" "$check"
  # The limit: the same rows by LOAD DATA INFILE into tables made beforehand.
  local name="restore $label: our dump, single rows, vs LOAD DATA INFILE on $BR_CONNECTIONS connections (limit)"
  if limit_prepare "$db" "$BR_CONNECTIONS" "$dir/limit"; then
    bench_compare "$name" "ratio <= 1.5" "$(br_run "restore $db single m0")" "bash '$dir/limit/load.sh'" \
      "$(limit_setup "$db" "$dir/limit")" "$check"
  else
    bench_fail "$name" "no tab files (were the servers started without --secure-file-priv=$BENCH_FILES?)"
  fi
  ls -l "$single" "$multi" "$gz" "$std" "$std.gz" >&2
  rm -rf "$BENCH_FILES/limit-$db"
}

br_rows bench bench.t
br_rows shop "shop (8 tables)"
