#!/usr/bin/env bash
# Soak bench (not a test): N purchases in a row (1000 by default) through the
# control socket, the terminal and the switch simulator started by
# scripts/run.sh in a fresh folder, terminal time 1000 times faster than real
# time; the switch declines 10 % of the purchases, does not answer 5 % and
# drops the connection on 2 %. At the end the queues are sent (one balance
# inquiry) and the figures are printed: purchases per minute, peak and
# growth of the terminal's resident memory, its descriptors and threads at the
# start and at the end, and whether the switch's ledger and the terminal's
# totals, receipts and batch-upload file agree.
#
#   bash scripts/soak.sh [COUNT]
#
# PAYTERM_SOAK_BUILD names a build folder already built (default
# build/release, configured and built here when missing); the working folder
# is <build>/soak.
set -Eeuo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
count=${1:-1000}
build=${PAYTERM_SOAK_BUILD:-$root/build/release}
scale=${PAYTERM_SOAK_TIME_SCALE:-0.001}
if [ ! -x "$build/src/app/payterm" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPAYTERM_WERROR=ON
  cmake --build "$build" -j 4 --target payterm switchsim posctl logonfix purse_database_init_files logo_images
fi
dir=$build/soak
rm -rf "$dir"
mkdir -p "$dir"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# Attempt numbers of the purchases the switch does not approve.
script=$dir/../soak.script
: >"$script"
for ((i = 1; i <= count; i++)); do
  if ((i % 10 == 3)); then echo "purchase $i decline 51" >>"$script"
  elif ((i % 20 == 7)); then echo "purchase $i noanswer" >>"$script"
  elif ((i % 50 == 11)); then echo "purchase $i drop" >>"$script"
  fi
done

# The build as the run command takes it, with English screens (the bench
# waits for the screens' texts): its programs, and the initial files with
# the language changed.
stage=$dir/../soak.build
rm -rf "$stage"
mkdir -p "$stage"
for f in src tools lib; do [ -e "$build/$f" ] && ln -s "$build/$f" "$stage/$f"; done
cp "$build"/transactions.init.db "$build"/*.jpg "$stage/"
python3 - "$build/pos5927.init.ini" "$stage/pos5927.init.ini" <<'PY'
import sys
text = open(sys.argv[1], encoding="latin-1").read()
for section in ("LanguageDisplay", "LanguagePrint"):
    text = text.replace("[%s]\nSelLang=0" % section, "[%s]\nSelLang=1" % section)
open(sys.argv[2], "w", encoding="latin-1").write(text)
PY

PAYTERM_RUN_BUILD=$stage PAYTERM_RUN_DIR=$dir PAYTERM_RUN_PORT=$port PAYTERM_TIME_SCALE=$scale \
  bash scripts/run.sh --fresh --script "$script" >"$dir/../soak.run.log" 2>&1 &
runner=$!
cleanup() { kill "$runner" 2>/dev/null || true; wait "$runner" 2>/dev/null || true; }
trap cleanup EXIT

posctl() { "$build/tools/posctl/posctl" --dir "$dir/sim" "$@"; }
trap 'echo "soak: line ${BASH_LINENO[0]} failed; the screen:" >&2; posctl screen >&2 || true' ERR
pid=
for _ in $(seq 600); do
  pid=$(pgrep -P "$runner" -x payterm || true)
  if [ -n "$pid" ] && posctl ping >/dev/null 2>&1; then break; fi
  sleep 0.05
done
[ -n "$pid" ] || { echo "soak: the terminal did not start" >&2; cat "$dir/../soak.run.log" >&2; exit 1; }

# The idle screen; a dialogue a late key opened (the key arrived after its
# own prompt timed out) is left with Esc.
idle() {
  local i screen row
  for i in $(seq 2000); do
    screen=$(posctl screen 2>/dev/null || true)
    row=$(head -1 <<<"$screen")
    # The printer, still busy with the last receipt at this pace, refused
    # the next one: its recovery prompt prints it again.
    if [[ $screen == *"Print last transaction"* ]]; then posctl key enter >/dev/null; reprints=$((reprints + 1)); fi
    if [[ $row =~ [0-9][0-9]:[0-9][0-9] && $row =~ (14|20)[0-9][0-9]/[0-9][0-9]/[0-9][0-9] ]]; then return 0; fi
    if ((i % 50 == 0)); then posctl key esc >/dev/null; escapes=$((escapes + 1)); fi
    sleep 0.01
  done
  echo "soak: no idle screen: $(posctl screen)" >&2
  return 1
}
wait_text() { posctl wait "$1" 6000000 >/dev/null; }
kb() { awk -v k="$1" '$1 == k ":" { print $2 }' "/proc/$pid/status"; }
# The fewest of a few looks: a control-socket client comes and goes.
fds() {
  local n fewest=100000
  for _ in 1 2 3 4 5; do
    n=$(ls "/proc/$pid/fd" | wc -l)
    ((n < fewest)) && fewest=$n
    sleep 0.1
  done
  echo "$fewest"
}
pan=6037995837261904
track2=$pan=14041011234567890

# A swipe the terminal takes while it still ends the last flow (its idle
# screen drawn, the receipt marker or the merchant-copy prompt not done) is
# not read: the card is swiped again.
swipe() {
  for _ in $(seq 20); do
    posctl swipe "$track2" >/dev/null
    if posctl wait "Balance Inquiry" 2000000 >/dev/null; then return 0; fi
  done
  return 1
}

# Terminal time runs so fast that an entry can time out (tens of real
# milliseconds) before a key arrives: the dialogue is then begun again from
# the idle screen; nothing was sent before the PIN. The restarts are counted.
restarts=0
escapes=0
reprints=0
purchase() {
  for _ in $(seq 20); do
    swipe
    posctl key 1 >/dev/null
    if posctl wait "Enter amount" 2000000 >/dev/null; then
      posctl digits "$1" >/dev/null
      posctl key enter >/dev/null
      if posctl wait "Enter card password" 2000000 >/dev/null; then
        posctl digits 1234 >/dev/null
        posctl key enter >/dev/null
        idle
        return 0
      fi
    fi
    restarts=$((restarts + 1))
    idle
  done
  return 1
}

idle
purchase 1000   # the first one loads what a first sale loads
fd0=$(fds); threads0=$(kb Threads); rss0=$(kb VmRSS)
start=$(date +%s.%N)
for ((i = 2; i <= count; i++)); do
  purchase $((1000 + i))
done
end=$(date +%s.%N)
fd1=$(fds); threads1=$(kb Threads); rss1=$(kb VmRSS); peak=$(kb VmHWM)
# The queues go before the next transaction.
swipe
posctl key 2 >/dev/null
wait_text "Enter card password"
posctl digits 1234 >/dev/null
posctl key enter >/dev/null
wait_text "Balance(IRR)"
posctl key esc >/dev/null
idle

db=$dir/transactions.db
q() { sqlite3 "$db" "$1"; }
ini() { awk -F= -v k="$1" '/^\[/ { s = $0 } s == "[psp]" && $1 == k { print $2 }' "$dir/pos5927.ini"; }
read -r ledger_count ledger_amount < <(awk '/^total / { split($2, c, "="); split($3, a, "="); print c[2], a[2] }' "$dir/switchsim.ledger")
receipts=$(q "SELECT COUNT(*) || ' ' || IFNULL(SUM(CAST(AMOUNT AS INTEGER)), 0) FROM print WHERE TRANSACTIONTYPE = 21 AND RESCODE IN (0, 8, 16);")
batch=$(awk -F, 'NF >= 5 { n++; s += $4 } END { print n + 0, s + 0 }' "$dir/batchupload.csv" 2>/dev/null || echo "0 0")
rate=$(python3 -c "print(round(($count - 1) * 60 / ($end - $start), 1))")
echo "purchases: $count (time scale $scale); $rate purchases per minute"
echo "resident memory: $rss0 kB after the first purchase, $rss1 kB at the end (growth $((rss1 - rss0)) kB), peak $peak kB"
echo "descriptors: $fd0 -> $fd1; threads: $threads0 -> $threads1; dialogues begun again: $restarts, left with Esc: $escapes, receipts the printer refused and printed again: $reprints"
echo "switch ledger: $ledger_count sales, $ledger_amount Rials"
echo "terminal: receipts $receipts; batch lines $batch; totals count=$(ini count) amount=$(ini amount) totalamount=$(ini totalamount)"
echo "queues: reversals $(q 'SELECT COUNT(*) FROM reversal_db;'), advices $(q 'SELECT COUNT(*) FROM advice_db;')"
agree=1
[ "$receipts" = "$ledger_count $ledger_amount" ] || agree=0
[ "$batch" = "$ledger_count $ledger_amount" ] || agree=0
[ "$(ini amount)" = "$ledger_amount" ] && [ "$(ini count)" = "$ledger_count" ] || agree=0
[ "$(q 'SELECT COUNT(*) FROM reversal_db;')" = 0 ] && [ "$(q 'SELECT COUNT(*) FROM advice_db;')" = 0 ] || agree=0
[ "$fd0" = "$fd1" ] && [ "$threads0" = "$threads1" ] || agree=0
if [ "$agree" = 1 ]; then echo "soak: both ends agree, queues empty, descriptors and threads as at the start"; else echo "soak: MISMATCH" >&2; exit 1; fi
