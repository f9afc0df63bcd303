#!/usr/bin/env bash
# Starts the simulated terminal beside the switch simulator, as a person would
# try it: set-up, a Release build in build/run, the working folder run/ laid
# out as an installation (the initial files and the logo pictures; the
# terminal makes its database and settings there on its first start), the
# switch simulator on 127.0.0.1:8010 as the card host, and payterm in run/.
# A folder without a database yet is first registered and logged on against
# the switch simulator by the fixture maker (tools/logonfix), so card
# transactions run at once. The simulated purse SAM, licence SAM and charge
# card sit in their slots (card files made by cardfix in run/sim/, named by
# the simulator settings icc_sam1, icc_sam2, icc_user), and
# run/sim/purse.card is a purse card to place for the kiosk's offline
# payment. Ctrl-C stops both.
#
#   bash scripts/run.sh                keeps run/ from the last run
#   bash scripts/run.sh --fresh        starts over with an empty run/
#   bash scripts/run.sh --script FILE  the switch answers as FILE says, one
#                                      "KIND ATTEMPT OUTCOME [ARG]" a line
#                                      (e.g. "purchase 1 decline 51")
#
# For the test suite: PAYTERM_RUN_BUILD names a build folder already built
# (no set-up, no build), PAYTERM_RUN_DIR the working folder, PAYTERM_RUN_PORT
# the switch simulator's port; PAYTERM_TIME_SCALE reaches the terminal.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

fresh=0
script=
while [ $# -gt 0 ]; do
  case "$1" in
    --fresh) fresh=1 ;;
    --script)
      [ $# -ge 2 ] || { echo "run: --script needs a file" >&2; exit 2; }
      script=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
      [ -r "$script" ] || { echo "run: cannot read $2" >&2; exit 2; }
      shift ;;
    *) echo "run: unknown option $1 (usage: bash scripts/run.sh [--fresh] [--script FILE])" >&2; exit 2 ;;
  esac
  shift
done

port=${PAYTERM_RUN_PORT:-8010}
run=${PAYTERM_RUN_DIR:-$root/run}
build=${PAYTERM_RUN_BUILD:-}

port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
if port_taken "$port"; then
  echo "run: 127.0.0.1:$port is taken (is a terminal already running?); nothing was started" >&2
  exit 1
fi

if [ -z "$build" ]; then
  build=$root/build/run
  bash scripts/setup.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPAYTERM_WERROR=ON
  cmake --build "$build" -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target payterm switchsim posctl logonfix \
    cardfix kioskemu
fi

[ "$fresh" -eq 1 ] && rm -rf "$run"
mkdir -p "$run"
# What an installation puts beside the program; the working files the
# terminal makes from them stay from run to run.
for f in transactions.init.db pos5927.init.ini orvex_en.jpg orvex1.jpg orvex.jpg zelmar.jpg vomb.jpg \
    shaparak_prn.jpg zelmar2.jpg zuzav2.ovi; do
  cp "$build/$f" "$run/$f"
done
# The cards the terminal is installed with, made once: without them start-up
# waits 10 s for each empty slot.
mkdir -p "$run/sim"
chmod 700 "$run/sim"
cardfix=$build/tools/cardfix/cardfix
[ -e "$run/sim/purse-sam.card" ] || "$cardfix" purse-sam "$run/sim/purse-sam.card"
[ -e "$run/sim/licence-sam.card" ] || "$cardfix" licence-sam "$run/sim/licence-sam.card"
[ -e "$run/sim/charge.card" ] || "$cardfix" charge-card "$run/sim/charge.card"
[ -e "$run/sim/purse.card" ] || "$cardfix" card "$run/sim/purse.card" --uid 21436587 --charges 200000
for slot in "icc_sam1=purse-sam.card" "icc_sam2=licence-sam.card" "icc_user=charge.card"; do
  grep -qs "^${slot%%=*}=" "$run/sim/settings" || echo "$slot" >>"$run/sim/settings"
done
if [ "$port" != 8010 ]; then
  sqlite3 "$run/transactions.init.db" "UPDATE center_db SET PORT1 = $port WHERE UID = 2;"
fi

pids=()
stop() {
  trap - INT TERM EXIT
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  echo "run: stopped"
}
trap stop INT TERM EXIT

rm -f "$run/switchsim.port"
script_args=()
[ -n "$script" ] && script_args=(--script "$script")
"$build/tools/switchsim/switchsim" --port "$port" --port-file "$run/switchsim.port" \
  --record "$run/switchsim.record" --ledger "$run/switchsim.ledger" --max-seconds 604800 --max-requests 1000000 "${script_args[@]}" \
  >"$run/switchsim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$run/switchsim.port" ] && break
  kill -0 "${pids[0]}" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$run/switchsim.port" ]; then
  echo "run: the switch simulator did not start on 127.0.0.1:$port:" >&2
  cat "$run/switchsim.log" >&2
  exit 1
fi

# Until the terminal registers and logs on by itself: a fresh folder gets the
# state both leave, by a real exchange with the switch simulator.
if [ ! -e "$run/transactions.db" ]; then
  if ! PAYTERM_SIM_DIR="$run/sim" "$build/tools/logonfix/logonfix" --dir "$run" --port "$port" \
      >"$run/logonfix.log" 2>&1; then
    echo "run: registration and logon against the switch simulator failed:" >&2
    cat "$run/logonfix.log" >&2
    exit 1
  fi
fi

# The terminal's run-time clock starts as on one just switched on (the
# simulator's otherwise counts from the host's boot), so the first automatic
# software-update check comes 2.5 hours into the run, not at its first pass.
(cd "$run" && PAYTERM_SIM_DIR="$run/sim" PAYTERM_TICK_START_MS=${PAYTERM_TICK_START_MS:-0} exec "$build/src/app/payterm" >"$run/payterm.log" 2>&1) &
pids+=($!)

cat <<TEXT
run: the terminal runs in $run (output in payterm.log), the switch simulator on
127.0.0.1:$port (record in switchsim.record). From a second shell:
  export PAYTERM_SIM_DIR=$run/sim PATH=$build/tools/posctl:$build/tools/kioskemu:\$PATH
  posctl screen
  posctl png idle.png
  posctl swipe 6037995837261904=14041011234567890
  posctl key 1; posctl digits 150000; posctl key enter     (a purchase)
  posctl digits 1234; posctl key enter                      (the PIN)
  posctl key esc                                            (no merchant copy)
  posctl printer list
  posctl help
The kiosk's line is the path in $run/sim/serial0:
  posctl nfc-place purse.card; kioskemu --ini $run/pos5927.ini of 1500 2271560481
Ctrl-C here stops both.
TEXT

# Either one ending ends the run.
wait -n "${pids[@]}" || true
