# The server's own fastest load of a database's rows, the limit a restore is
# set beside: every table written to tab files by SELECT ... INTO OUTFILE on
# server 1 and loaded by LOAD DATA INFILE into empty tables on server 2, over
# CONNECTIONS connections at once. A large table is cut into CONNECTIONS
# ranges of its integer primary key, so one table keeps all of them busy.
# Sourced by bench/bench_restore.sh (common.sh loaded, servers up).

# limit_prepare DATABASE CONNECTIONS DIR: writes (untimed) the tab files, the
# structure DIR/structure.sql and the loader DIR/load.sh.
limit_prepare() {
  local db=$1 connections=$2 dir=$3
  local files=$BENCH_FILES/limit-$db
  rm -rf "$dir" "$files"
  mkdir -p "$dir" "$files"
  mariadb-dump --no-defaults -h 127.0.0.1 -P "$BENCH_PORT1" -u root --no-data --databases "$db" >"$dir/structure.sql" ||
    return 1
  local qdb=${db//\`/\`\`} table i=0 key type count low high chunks k from to where file
  while IFS=$'\t' read -r table; do
    i=$((i + 1))
    local qtable=${table//\`/\`\`}
    read -r key type < <(bench_sql 1 -N -e "SELECT k.column_name, c.data_type FROM information_schema.key_column_usage k
      JOIN information_schema.columns c USING (table_schema, table_name, column_name)
      WHERE k.table_schema = $(bench_literal "$db") AND k.table_name = $(bench_literal "$table") AND k.constraint_name = 'PRIMARY'
      ORDER BY k.ordinal_position LIMIT 1")
    chunks=1
    if [[ "$type" =~ ^(tinyint|smallint|mediumint|int|bigint)$ ]]; then
      read -r count low high < <(bench_sql 1 -N -e "SELECT COUNT(*), MIN(\`$key\`), MAX(\`$key\`) FROM \`$qdb\`.\`$qtable\`")
      [ "$count" -ge 100000 ] && chunks=$connections
    fi
    for ((k = 0; k < chunks; k++)); do
      where=""
      if [ "$chunks" -gt 1 ]; then
        from=$((low + (high - low + 1) * k / chunks))
        to=$((low + (high - low + 1) * (k + 1) / chunks))
        where="WHERE \`$key\` >= $from"
        [ $((k + 1)) -lt "$chunks" ] && where="$where AND \`$key\` < $to"
      fi
      file=$files/$i.$k.tsv
      bench_sql 1 -e "SELECT * INTO OUTFILE $(bench_literal "$file") CHARACTER SET binary FROM \`$qdb\`.\`$qtable\` $where" || return 1
      # shellcheck disable=SC2016 # the backquotes are SQL's
      printf 'SET foreign_key_checks = 0, unique_checks = 0;\nLOAD DATA INFILE %s INTO TABLE `%s`.`%s` CHARACTER SET binary;\n' \
        "$(bench_literal "$file")" "$qdb" "$qtable" >"$dir/$i.$k.sql"
      echo "$(stat -c %s "$file") $dir/$i.$k.sql" >>"$dir/sizes"
    done
  done < <(bench_sql 1 -N -e "SELECT table_name FROM information_schema.tables
    WHERE table_schema = $(bench_literal "$db") AND table_type = 'BASE TABLE' ORDER BY table_name")
  # The largest files first, so the last ones to finish are short.
  sort -rn "$dir/sizes" | cut -d ' ' -f 2- >"$dir/order"
  cat >"$dir/load.sh" <<SH
#!/usr/bin/env bash
xargs -P $connections -a '$dir/order' -I{} sh -c "mariadb --no-defaults -h 127.0.0.1 -P $BENCH_PORT2 -u root < '{}'"
SH
}

# The untimed setup before each load: the empty tables on server 2.
limit_setup() {
  echo "mariadb --no-defaults -h 127.0.0.1 -P $BENCH_PORT2 -u root -e 'DROP DATABASE IF EXISTS \`$1\`' &&
mariadb --no-defaults -h 127.0.0.1 -P $BENCH_PORT2 -u root < '$2/structure.sql'"
}
