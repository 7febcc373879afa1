# Rows: copy of a database to the second server by the server-to-server copy
# engine (keelvault-cli run of a type-2 task) against mariadb-dump piped into
# the mariadb client, for bench.t and for the whole shop database; the copy
# is compared with the source (CHECKSUM TABLE) after each run.
# Sourced by bench/run.sh (common.sh loaded, servers up, bench.t and shop made).

BC_DIR=$BENCH_STATE/copy
BC_TASKS=${BC_TASKS:-$BENCH_ROOT/build-bench/bench/bench_copy_tasks}
BC_LIST=$BC_DIR/tasks.tsk
rm -rf "$BC_DIR"
mkdir -p "$BC_DIR/home"

bc_run() { echo "XDG_DATA_HOME='$BC_DIR/home' '$BENCH_CLI' run '$1' --tasks '$BC_LIST'"; }

# bc_rows DATABASE TABLE LABEL: the copy rows on one data set (TABLE "*": all).
bc_rows() {
  local db=$1 label=$3
  "$BC_TASKS" "$BC_LIST" "$db copy default" "$BENCH_PORT1" "$BENCH_PORT2" "$db" "$2" 0 0 200
  "$BC_TASKS" "$BC_LIST" "$db copy multi m1" "$BENCH_PORT1" "$BENCH_PORT2" "$db" "$2" 1 1 100
  local pipe="mariadb-dump --no-defaults -h 127.0.0.1 -P $BENCH_PORT1 -u root --single-transaction --databases $db | \
mariadb --no-defaults -h 127.0.0.1 -P $BENCH_PORT2 -u root"
  local fresh="mariadb --no-defaults -h 127.0.0.1 -P $BENCH_PORT2 -u root -e 'DROP DATABASE IF EXISTS \`$db\`'"
  local check
  check=$(bench_same_data_check "$db")
  bench_compare "copy $label to another server, default options (single rows, buffer mode 0)" "ratio <= 1.5, < 64 MB" \
    "$(bc_run "$db copy default")" "$pipe" "$fresh" "$check"
  bench_compare "copy $label to another server, multiple rows, buffer mode 1 (100)" "ratio <= 2, < 64 MB" \
    "$(bc_run "$db copy multi m1")" "$pipe" "$fresh" "$check"
}

bc_rows bench t bench.t
bc_rows shop '*' "shop (8 tables)"
