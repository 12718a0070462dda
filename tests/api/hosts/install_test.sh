#!/bin/sh
# Installs the build into a scratch prefix and builds a one-file C host there
# with nothing but the flags pkg-config gives, then runs it.
# Usage: install_test.sh BUILD_DIR C_COMPILER HOST_SOURCE [SANITIZER_FLAGS]
set -eu
build=$1
cc=$2
src=$3
san=${4:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
pc=$(find "$tmp/prefix" -name mirt.pc)
[ -n "$pc" ] || { echo "mirt.pc not installed"; exit 1; }
[ -f "$tmp/prefix/include/mirt.h" ] || { echo "mirt.h not installed"; exit 1; }
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
cp "$src" "$tmp/host.c"
cd "$tmp"
# shellcheck disable=SC2046,SC2086
"$cc" -std=c11 -Wall -Wextra -Werror -pedantic $san host.c $(pkg-config --cflags --libs mirt) -o host
LD_LIBRARY_PATH=$(pkg-config --variable=libdir mirt) ./host
