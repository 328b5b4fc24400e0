#!/usr/bin/env bash
# Installs what the builds need on a Debian machine, when it is missing:
# the native toolchain with GoogleTest and Google Benchmark, Debian's
# mingw-w64 cross compilers and 32-bit Wine. Needs root (or sudo) to install.
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev libgmock-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
command -v i686-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-i686 binutils-mingw-w64-i686)
wine32=1
dpkg -s wine32:i386 >/dev/null 2>&1 || wine32=0
command -v wine >/dev/null || wine32=0
[ "$wine32" = 1 ] || need+=(wine wine32:i386)
[ ${#need[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "installing: ${need[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo dpkg --add-architecture i386
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
