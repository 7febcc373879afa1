# Shared pieces of the benchmarks; sourced by bench/run.sh and the bench_*.sh rows.
#
# Each row calls bench_compare with a command of ours and the standard tool's
# command for the same work; they run alternately, and the row prints the
# median wall time of each, our peak memory and the ratio ours / theirs.

BENCH_ROOT=${BENCH_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
BENCH_STATE=${BENCH_STATE:-${TMPDIR:-/tmp}/keelvault-bench}
BENCH_PAIRS=${BENCH_PAIRS:-3}
BENCH_CLI=${BENCH_CLI:-$BENCH_ROOT/build-bench/src/cli/keelvault-cli}
BENCH_RESULTS=${BENCH_RESULTS:-$BENCH_STATE/results.txt}

# Folder both servers may write (SELECT ... INTO OUTFILE) and read (LOAD DATA
# INFILE); the servers run on this machine as the same user.
BENCH_FILES=${BENCH_FILES:-$BENCH_STATE/files}

# Starts (or reuses) the two benchmark servers; exports BENCH_PORT1 and BENCH_PORT2.
bench_servers_start() {
  mkdir -p "$BENCH_STATE" "$BENCH_FILES"
  BENCH_PORT1=$("$BENCH_ROOT/scripts/mariadb-server.sh" start "$BENCH_STATE/server1" "" --secure-file-priv="$BENCH_FILES")
  BENCH_PORT2=$("$BENCH_ROOT/scripts/mariadb-server.sh" start "$BENCH_STATE/server2" "" --secure-file-priv="$BENCH_FILES")
  export BENCH_PORT1 BENCH_PORT2
}

# mydumper and myloader (Debian's mydumper package) are only wanted by the
# benchmarks, never by users; installed here when missing.
bench_need_mydumper() {
  command -v mydumper >/dev/null && command -v myloader >/dev/null && return 0
  local sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get install -y --no-install-recommends mydumper >&2 ||
    { $sudo apt-get update >&2 && $sudo apt-get install -y --no-install-recommends mydumper >&2; }
}

bench_servers_stop() {
  "$BENCH_ROOT/scripts/mariadb-server.sh" stop "$BENCH_STATE/server1" || true
  "$BENCH_ROOT/scripts/mariadb-server.sh" stop "$BENCH_STATE/server2" || true
}

# The mariadb client on server 1 or 2: bench_sql 1 -e "SELECT 1"
bench_sql() {
  local which=$1
  shift
  local port=$BENCH_PORT1
  [ "$which" = 2 ] && port=$BENCH_PORT2
  mariadb --no-defaults -h 127.0.0.1 -P "$port" -u root "$@"
}

# The benchmark database "bench" on server 1: table t with 1,000,000 rows.
bench_make_db() {
  if [ "$(bench_sql 1 -N -e 'SELECT COUNT(*) FROM bench.t' 2>/dev/null)" = 1000000 ]; then return 0; fi
  echo "Creating the benchmark database (1,000,000 rows)..." >&2
  bench_sql 1 -e "DROP DATABASE IF EXISTS bench; CREATE DATABASE bench; USE bench;
    CREATE TABLE bench.t (id INT PRIMARY KEY AUTO_INCREMENT, a INT, b BIGINT, c VARCHAR(100), d DATETIME,
      e DECIMAL(10,2), f TEXT) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
    INSERT INTO bench.t (a, b, c, d, e, f) SELECT seq, seq*1000003, CONCAT('name-', seq, ' O''Brien'),
      '2024-01-01' + INTERVAL seq SECOND, seq/7, REPEAT('x', seq % 200) FROM bench.seq_1_to_1000000;"
}

# The data set "shop" on server 1, shaped like a shop's database: eight tables,
# 3,070,000 rows, foreign keys between them, secondary indexes, integers,
# decimals, a double, dates, datetimes, an enum, short and long text (quotes,
# backslashes, new lines, non-ASCII letters), NULLs and blobs of arbitrary
# bytes. Every value is a function of the row number, so each build is the same.
bench_make_shop_db() {
  if [ "$(bench_sql 1 -N -e 'SELECT COUNT(*) FROM shop.audit_log' 2>/dev/null)" = 200000 ]; then return 0; fi
  echo "Creating the shop database (3,070,000 rows in 8 tables)..." >&2
  bench_sql 1 --default-character-set=utf8mb4 <<'SQL'
DROP DATABASE IF EXISTS shop;
CREATE DATABASE shop DEFAULT CHARSET = utf8mb4;
USE shop;
SET foreign_key_checks = 0, unique_checks = 0, group_concat_max_len = 4194304;
CREATE TABLE customers (id INT PRIMARY KEY, email VARCHAR(120) NOT NULL, name VARCHAR(80) NOT NULL,
  country CHAR(2) NOT NULL, born DATE NULL, created DATETIME NOT NULL, balance DECIMAL(12,2) NOT NULL,
  notes TEXT NULL, UNIQUE KEY email (email), KEY country (country)) ENGINE=InnoDB;
CREATE TABLE products (id INT PRIMARY KEY, sku VARCHAR(32) NOT NULL, name VARCHAR(200) NOT NULL,
  category SMALLINT UNSIGNED NOT NULL, price DECIMAL(10,2) NOT NULL, weight_kg DOUBLE NOT NULL,
  added DATE NOT NULL, description TEXT NOT NULL, KEY category (category, price)) ENGINE=InnoDB;
CREATE TABLE orders (id BIGINT PRIMARY KEY, customer_id INT NOT NULL, ordered_at DATETIME NOT NULL,
  status ENUM('new','paid','shipped','cancelled') NOT NULL, total DECIMAL(12,2) NOT NULL, note VARCHAR(255) NULL,
  KEY ordered_at (ordered_at),
  CONSTRAINT orders_customer FOREIGN KEY (customer_id) REFERENCES customers (id)) ENGINE=InnoDB;
CREATE TABLE order_lines (id BIGINT PRIMARY KEY, order_id BIGINT NOT NULL, product_id INT NOT NULL,
  quantity SMALLINT NOT NULL, unit_price DECIMAL(10,2) NOT NULL, discount DECIMAL(5,2) NOT NULL,
  CONSTRAINT lines_order FOREIGN KEY (order_id) REFERENCES orders (id),
  CONSTRAINT lines_product FOREIGN KEY (product_id) REFERENCES products (id)) ENGINE=InnoDB;
CREATE TABLE payments (id INT PRIMARY KEY, order_id BIGINT NOT NULL, paid_at DATETIME(6) NOT NULL,
  amount DECIMAL(12,2) NOT NULL, method VARCHAR(20) NOT NULL, reference BINARY(16) NOT NULL,
  CONSTRAINT payments_order FOREIGN KEY (order_id) REFERENCES orders (id)) ENGINE=InnoDB;
CREATE TABLE reviews (id INT PRIMARY KEY, product_id INT NOT NULL, customer_id INT NOT NULL,
  rating TINYINT NOT NULL, posted DATE NOT NULL, body MEDIUMTEXT NOT NULL,
  CONSTRAINT reviews_product FOREIGN KEY (product_id) REFERENCES products (id),
  CONSTRAINT reviews_customer FOREIGN KEY (customer_id) REFERENCES customers (id)) ENGINE=InnoDB;
CREATE TABLE product_images (id INT PRIMARY KEY, product_id INT NOT NULL, mime VARCHAR(40) NOT NULL,
  image MEDIUMBLOB NOT NULL,
  CONSTRAINT images_product FOREIGN KEY (product_id) REFERENCES products (id)) ENGINE=InnoDB;
CREATE TABLE audit_log (id BIGINT PRIMARY KEY AUTO_INCREMENT, at TIMESTAMP NOT NULL, actor VARCHAR(64) NOT NULL,
  action VARCHAR(32) NOT NULL, detail TEXT NULL, ip INT UNSIGNED NOT NULL, KEY at (at)) ENGINE=InnoDB;

INSERT INTO customers
SELECT seq, CONCAT('customer', seq, '@example.', ELT(1 + seq % 3, 'com', 'org', 'de')),
  CONCAT(ELT(1 + seq % 6, 'Anna', 'Jörg', 'Chloé', 'Seán', 'Zoë', '李'), ' ',
         ELT(1 + seq % 5, 'O''Brien', 'Smith', 'Müller', 'Back\\slash', 'Nguyễn'), ' ', seq),
  ELT(1 + seq % 7, 'US', 'DE', 'FR', 'IE', 'GB', 'CN', 'VN'),
  IF(seq % 10 = 0, NULL, '1950-01-01' + INTERVAL seq % 20000 DAY),
  '2015-01-01' + INTERVAL seq * 997 SECOND, (seq % 100000) / 100 - 250,
  IF(seq % 4 = 0, CONCAT('Prefers "express" delivery;\nline two\ttab ', seq), NULL)
FROM seq_1_to_200000;
INSERT INTO products
SELECT seq, CONCAT('SKU-', LPAD(seq, 8, '0')),
  CONCAT('Product ', seq, ' – ', ELT(1 + seq % 4, 'blue', 'red', 'green', '12" size')),
  seq % 400, 1 + (seq * 37 % 100000) / 100, seq * 0.001 + 0.125, '2010-01-01' + INTERVAL seq % 5000 DAY,
  REPEAT(CONCAT('Item ', seq, ' is sturdy, light and ''well made''. '), 2 + seq % 12)
FROM seq_1_to_50000;
INSERT INTO orders
SELECT seq, 1 + seq * 7 % 200000, '2018-01-01' + INTERVAL seq * 131 SECOND,
  ELT(1 + seq % 4, 'new', 'paid', 'shipped', 'cancelled'), (seq * 13 % 1000000) / 100,
  IF(seq % 5 = 0, CONCAT('Leave at the door, it''s #', seq), NULL)
FROM seq_1_to_600000;
INSERT INTO order_lines
SELECT seq, 1 + (seq - 1) * 2 DIV 5, 1 + seq * 11 % 50000, 1 + seq % 9, 1 + (seq * 37 % 100000) / 100, (seq % 4) * 5
FROM seq_1_to_1500000;
INSERT INTO payments
SELECT seq, 1 + (seq - 1) * 3 DIV 2,
  '2018-01-02' + INTERVAL seq * 197 SECOND + INTERVAL seq * 7919 % 1000000 MICROSECOND,
  (seq * 13 % 1000000) / 100, ELT(1 + seq % 4, 'card', 'transfer', 'cash', 'voucher'), UNHEX(MD5(seq))
FROM seq_1_to_400000;
INSERT INTO reviews
SELECT seq, 1 + seq * 3 % 50000, 1 + seq * 17 % 200000, 1 + seq % 5, '2019-01-01' + INTERVAL seq % 2000 DAY,
  CONCAT('Review ', seq, '\n',
         REPEAT(CONCAT(ELT(1 + seq % 5, 'Works as described', 'Not what I ''expected''', 'Très bien, merci',
                           'Path C:\\temp\\x fixed it', '"Five stars" – 👍'),
                       '. The fit, finish and price are ', ELT(1 + seq % 3, 'fine', 'great', 'poor'), '.\r\n'),
                2 + seq % 24))
FROM seq_1_to_100000;
-- Image bytes: slices of 2 MB of hash output, so every byte value occurs
-- (0x00, 0x27, 0x5C, high bytes) and the slices hardly compress.
SELECT GROUP_CONCAT(UNHEX(SHA2(seq, 512)) SEPARATOR '') INTO @pool FROM seq_1_to_32768;
INSERT INTO product_images
SELECT seq, 1 + seq * 5 % 50000, ELT(1 + seq % 2, 'image/png', 'image/jpeg'),
  CONCAT(0x89504E470D0A1A0A005C27FF, SUBSTRING(@pool, 1 + seq * 7919 % 2000000, 300 + seq * 31 % 5000))
FROM seq_1_to_20000;
INSERT INTO audit_log
SELECT seq, FROM_UNIXTIME(1600000000 + seq * 61), CONCAT('user', seq % 500),
  ELT(1 + seq % 5, 'login', 'logout', 'order.create', 'order.cancel', 'profile.update'),
  IF(seq % 3 = 0, NULL, CONCAT('{"seq": ', seq, ', "note": "a ''quoted'' \\ value"}')),
  167772160 + (seq * 2654435761 % 4294967296) DIV 256
FROM seq_1_to_200000;
SQL
}

# TEXT as a quoted SQL string literal.
bench_literal() {
  local text=${1//\\/\\\\}
  printf "'%s'" "${text//\'/\'\'}"
}

# bench_checksums WHICH DATABASE: "table checksum" lines of every table of
# DATABASE on server WHICH.
bench_checksums() {
  local tables
  tables=$(bench_sql "$1" -N -e "SELECT GROUP_CONCAT(CONCAT('\`', REPLACE(table_name, '\`', '\`\`'), '\`')
    ORDER BY table_name) FROM information_schema.tables WHERE table_schema = $(bench_literal "$2") AND table_type = 'BASE TABLE'")
  [ "$tables" != NULL ] || return 0
  bench_sql "$1" -N -D "$2" -e "CHECKSUM TABLE $tables"
}

# bench_same_data DATABASE: whether DATABASE on server 2 holds the same rows as
# on server 1; prints what differs. Server 1's sums are kept for the run.
bench_same_data() {
  local source=$BENCH_STATE/checksums/$1 diff
  if [ ! -s "$source" ]; then
    mkdir -p "$BENCH_STATE/checksums"
    bench_checksums 1 "$1" >"$source"
  fi
  diff=$(diff "$source" <(bench_checksums 2 "$1")) && return 0
  echo "$1 on server 2 differs from server 1 (CHECKSUM TABLE, < server 1, > server 2):" >&2
  echo "$diff" >&2
  return 1
}

# The command line of bench_same_data DATABASE, for the CHECK of bench_compare.
bench_same_data_check() {
  echo "export BENCH_STATE='$BENCH_STATE' BENCH_PORT1=$BENCH_PORT1 BENCH_PORT2=$BENCH_PORT2; \
source '$BENCH_ROOT/bench/common.sh' && bench_same_data '$1'"
}

# Runs a shell command line once; prints "seconds peak_kb".
bench_measure() {
  local out
  out=$(mktemp)
  /usr/bin/time -f '%e %M' -o "$out" bash -c "$1" >/dev/null 2>"$out.err" || {
    echo "benchmark command failed: $1" >&2
    cat "$out.err" >&2
    rm -f "$out" "$out.err"
    return 1
  }
  tail -n 1 "$out"
  rm -f "$out" "$out.err"
}

bench_median() { sort -g | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# bench_fail NAME WHY: a row that could not be measured; the run goes on with
# the next row and bench/run.sh fails at the end.
BENCH_FAILURES=0
bench_fail() {
  local line="| $1 | FAILED: $2 | | | | |"
  echo "$line"
  mkdir -p "$(dirname "$BENCH_RESULTS")"
  echo "$line" >>"$BENCH_RESULTS"
  BENCH_FAILURES=$((BENCH_FAILURES + 1))
}

# bench_compare NAME GOAL OURS THEIRS [SETUP [CHECK]]
# SETUP (optional) runs before every single measurement (e.g. to empty a
# destination database). CHECK (optional) runs, untimed, after each of ours
# and after the first of theirs (e.g. to compare the restored data with the
# source); when it fails, so does the row.
bench_compare() {
  local name=$1 goal=$2 ours=$3 theirs=$4 setup=${5:-} check=${6:-}
  local ours_t=() theirs_t=() ours_m=() i r
  for ((i = 0; i < BENCH_PAIRS; i++)); do
    [ -n "$setup" ] && bash -c "$setup"
    r=$(bench_measure "$ours") || { bench_fail "$name" "our command failed"; return 0; }
    ours_t+=("${r% *}")
    ours_m+=("${r#* }")
    if [ -n "$check" ] && ! bash -c "$check"; then
      bench_fail "$name" "the check failed after ours"
      return 0
    fi
    [ -n "$setup" ] && bash -c "$setup"
    r=$(bench_measure "$theirs") || { bench_fail "$name" "the standard tool failed"; return 0; }
    theirs_t+=("${r% *}")
    if [ -n "$check" ] && [ "$i" = 0 ] && ! bash -c "$check"; then
      bench_fail "$name" "the check failed after theirs"
      return 0
    fi
  done
  local o t m
  o=$(printf '%s\n' "${ours_t[@]}" | bench_median)
  t=$(printf '%s\n' "${theirs_t[@]}" | bench_median)
  m=$(printf '%s\n' "${ours_m[@]}" | sort -g | tail -n 1)
  local line
  line=$(awk -v n="$name" -v o="$o" -v t="$t" -v m="$m" -v g="$goal" \
    'BEGIN { printf "| %s | %.2f s | %.2f s | %.2f | %.1f MB | %s |\n", n, o, t, (t > 0 ? o / t : 0), m / 1024, g }')
  echo "$line"
  mkdir -p "$(dirname "$BENCH_RESULTS")"
  echo "$line" >>"$BENCH_RESULTS"
}
