#!/usr/bin/env bash
# Installs what the build needs when run as root, or prints the apt-get line to run.
#   prerequisites.sh build   compiler, CMake, GoogleTest
#   prerequisites.sh test    also the cross compilers, qemu and wine for the other deliverables, and
#                            Debian's polyglot and gnuchess book for the opening book tests, and
#                            Debian's fathom for the tablebase comparison (make test-oracle)
set -u
packages=(g++ cmake make googletest)
commands=(g++ cmake make)
if [ "${1:-build}" = test ]; then
    packages+=(g++-aarch64-linux-gnu g++-mingw-w64-x86-64-posix qemu-user wine64 polyglot gnuchess-book fathom)
    commands+=(aarch64-linux-gnu-g++ x86_64-w64-mingw32-g++-posix qemu-aarch64)
fi
missing=0
for c in "${commands[@]}"; do command -v "$c" >/dev/null || missing=1; done
[ -f /usr/src/googletest/CMakeLists.txt ] || missing=1
if [ "${1:-build}" = test ] && [ ! -x /usr/lib/wine/wine64 ] && ! command -v wine64 >/dev/null; then missing=1; fi
if [ "${1:-build}" = test ] && { [ ! -x /usr/games/polyglot ] || [ ! -f /usr/share/games/gnuchess/book.bin ]; }; then missing=1; fi
if [ "${1:-build}" = test ] && [ ! -x /usr/games/fathom ]; then missing=1; fi
[ $missing = 0 ] && exit 0
if [ "$(id -u)" = 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
else
    echo "Missing build prerequisites. Run:"
    echo "  sudo apt-get install ${packages[*]}"
    exit 1
fi
