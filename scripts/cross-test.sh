#!/usr/bin/env bash
# Builds the terminal for its own processor and runs the test suite there
# under qemu-user emulation.
#   bash scripts/cross-test.sh armhf     (as root on a Debian 12 machine)
# Steps: the armhf architecture in dpkg, the cross compilers, qemu-user and
# the :armhf development packages (installed beside the build machine's own,
# never in their place); configure with cmake/toolchains/armhf.cmake under
# UndefinedBehaviorSanitizer; build everything the tree has; check that every
# shared library built is 32-bit ARM; run every test under qemu-arm.
# Safe to run again: nothing is fetched when everything is already there.
set -euo pipefail

target=${1:-}
case "$target" in
  armhf) triplet=arm-linux-gnueabihf; elf="ELF 32-bit LSB shared object, ARM" ;;
  *) echo "usage: $0 armhf" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
build=build/$target

if [ "$(id -u)" -ne 0 ]; then
  echo "cross-test: run as root (it installs Debian packages)" >&2
  exit 1
fi

# The build machine's own packages first: the generators and the sqlite3 and
# openssl commands of the build run natively.
bash scripts/setup.sh

packages=(
  crossbuild-essential-$target qemu-user
  libsqlite3-dev:$target libcppdb-dev:$target libcppdb-sqlite3-0:$target
  libdirectfb-dev:$target libdirectfb-extra:$target libfribidi-dev:$target
  libssl-dev:$target libpng-dev:$target libjpeg-dev:$target libboost-dev:$target
  libgtest-dev:$target libgmock-dev:$target
)
# Google Benchmark where the target has it: the benchmarks build then too.
optional=(libbenchmark-dev:$target)

installed() {
  local status
  status=$(dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null) || return 1
  grep -q '^install ok installed$' <<<"$status"
}

updated=0
if ! dpkg --print-foreign-architectures | grep -qx "$target"; then
  echo "cross-test: adding the $target architecture to dpkg"
  dpkg --add-architecture "$target"
  apt-get update -q
  updated=1
fi
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
for p in "${optional[@]}"; do
  if ! installed "$p"; then
    [ "$updated" -eq 1 ] || { apt-get update -q; updated=1; }
    if apt-cache policy "$p" 2>/dev/null | grep -q 'Candidate: [0-9]'; then
      missing+=("$p")
    fi
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$updated" -eq 1 ] || apt-get update -q
  export DEBIAN_FRONTEND=noninteractive
  # Other builds share this machine: the target's packages join the build
  # machine's own and never take one away.
  if apt-get install -s -q --no-install-recommends "${missing[@]}" | grep -q '^Remv '; then
    echo "cross-test: installing ${missing[*]} would remove packages; refused:" >&2
    apt-get install -s -q --no-install-recommends "${missing[@]}" | grep '^Remv ' >&2
    exit 1
  fi
  echo "cross-test: installing ${missing[*]}"
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

echo "== $target: configure and build"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$target.cmake" \
  -DCMAKE_BUILD_TYPE=Debug -DPAYTERM_SANITIZE=undefined -DPAYTERM_WERROR=ON
cmake --build "$build" -j "$jobs"

echo "== $target: every shared library built is for the target"
wrong=0
libs=0
while IFS= read -r -d '' lib; do
  libs=$((libs + 1))
  description=$(file -b "$lib")
  printf '%s: %s\n' "${lib#"$build"/}" "$description"
  case "$description" in
    "$elf"*) ;;
    *) echo "cross-test: $lib is not $elf" >&2; wrong=1 ;;
  esac
done < <(find "$build" -path "$build/host-tools" -prune -o -name 'lib*.so*' -type f -print0 | sort -z)
if [ "$libs" -eq 0 ] || [ "$wrong" -ne 0 ]; then
  echo "cross-test: $libs shared libraries, not all for $triplet" >&2
  exit 1
fi

echo "== $target: tests under qemu-user"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" -LE fuzz
