# Row: verify of our default backup of bench.t (keelvault-cli verify into the
# second server) against our own restore of the same file there (a type-6
# task): verifying restores the file and reads every table back, so it is
# measured against the restore rather than a standard tool.
# Sourced by bench/run.sh (common.sh loaded, servers up, bench.t made).

BV_DIR=$BENCH_STATE/verify
BV_TASKS=${BV_TASKS:-$BENCH_ROOT/build-bench/bench/bench_restore_tasks}
BV_LIST=$BV_DIR/tasks.tsk
rm -rf "$BV_DIR"
mkdir -p "$BV_DIR/home/keelvault" "$BV_DIR/backup"
# The restore loads rows on as many connections as the restore rows' (the
# default 4); the verify sends every statement on one.
echo "restore_connections = ${BENCH_RESTORE_CONNECTIONS:-4}" >"$BV_DIR/home/keelvault/keelvault.conf"

bv_cli() { XDG_DATA_HOME="$BV_DIR/home" "$BENCH_CLI" "$@" --tasks "$BV_LIST"; }

"$BV_TASKS" "$BV_LIST" backup "bench verify" "$BENCH_PORT1" bench "$BV_DIR/backup" 0
bv_cli run "bench verify" >/dev/null
bv_file=$(ls "$BV_DIR"/backup/*.sql)
"$BV_TASKS" "$BV_LIST" restore "restore for verify" "$BENCH_PORT2" "$bv_file" 0 200
echo "{\"connection_name\": \"bench2\", \"host\": \"127.0.0.1\", \"port\": $BENCH_PORT2, \"user\": \"root\"}" |
  XDG_DATA_HOME="$BV_DIR/home" "$BENCH_CLI" servers add - >/dev/null

bv_cmd() { echo "XDG_DATA_HOME='$BV_DIR/home' '$BENCH_CLI' $1 --tasks '$BV_LIST'"; }
bv_fresh="mariadb --no-defaults -h 127.0.0.1 -P $BENCH_PORT2 -u root -e 'DROP DATABASE IF EXISTS bench'"

# The verify fails the row unless the table comes back equal.
bench_compare "verify our default backup of bench.t, vs our own restore of the same file (theirs = our restore)" \
  "ratio <= 1.2" "$(bv_cmd "verify 'bench verify' --into bench2")" "$(bv_cmd "run 'restore for verify'")" "$bv_fresh"
