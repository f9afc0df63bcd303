#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the
# terminal needs, and the font folder the terminal expects. Safe to run again:
# nothing is fetched when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  sqlite3 libsqlite3-dev libcppdb-dev libcppdb-sqlite3-0
  libdirectfb-dev libdirectfb-extra
  libfribidi-dev
  openssl libssl-dev
  libboost-dev
  libpng-dev libjpeg-dev
  fonts-farsiweb fonts-dejavu-core
)

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: run as root (it installs Debian packages)" >&2
  exit 1
fi

# Installed for this machine's own architecture (or for all): with a second
# architecture added (the cross build's armhf), a bare name also matches the
# other architecture's copy of a library package.
native=$(dpkg --print-architecture)
installed() {
  local status
  status=$(dpkg-query -W -f='${Status} ${Architecture}\n' "$1" 2>/dev/null) || return 1
  grep -Eq "^install ok installed ($native|all)\$" <<<"$status"
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The terminal loads its fonts by fixed file names from one folder; on this
# machine those names are links to Debian fonts that hold the glyphs needed
# (Persian and Arabic presentation forms for the Persian faces).
fontdir=/home/user0/fonts
mkdir -p "$fontdir"
here=$(cd "$(dirname "$0")" && pwd)
while read -r name target; do
  case "$name" in ''|'#'*) continue ;; esac
  ln -sfn "$target" "$fontdir/$name"
done < "$here/fonts.list"
echo "setup: done"
