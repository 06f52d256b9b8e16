#!/usr/bin/env bash
# Cross-builds for 64-bit Windows with mingw-w64 and runs the ported tests under Wine.
# Installs what the cross build needs from Debian's packages; builds the libraries Debian has
# no mingw-w64 package for from Debian's own sources (GoogleTest from the source the googletest
# package ships; tinyxml2 and minizip from their Debian source packages). Nothing else is
# downloaded. Usage: scripts/build-windows.sh [--no-tests]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${SKERRY_WINDOWS_BUILD:-$root/build/windows}
deps=${SKERRY_WINDOWS_DEPS:-$root/build/windows-deps}
jobs=${SKERRY_JOBS:-2}
run_tests=1
[ "${1:-}" = "--no-tests" ] && run_tests=0
toolchain=$root/cmake/toolchain-x86_64-w64-mingw32.cmake
export SKERRY_WINDOWS_DEPS=$deps

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

packages=(
  cmake ninja-build ccache dpkg-dev
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-tools
  libz-mingw-w64-dev googletest wine wine64
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "build-windows: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian's source packages need deb-src lines; add them beside the binary ones once.
enable_sources() {
  local list=/etc/apt/sources.list.d/skerry-sources.sources
  if ! grep -rqs -E '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    local suite
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$suite" "$suite" | $SUDO tee "$list" >/dev/null
    $SUDO apt-get update -qq
  fi
}

cross_cmake() {  # cross_cmake SOURCE BUILD ARGS...: configure, build and install into $deps
  local source=$1 dir=$2
  shift 2
  cmake -S "$source" -B "$dir" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" "$@" >/dev/null
  nice -n 10 cmake --build "$dir" -j"$jobs" >/dev/null
  cmake --install "$dir" >/dev/null
}

# Each dependency is built once per deps folder; a stamp names the source it came from.
build_dependency() {  # build_dependency NAME STAMP-TEXT FUNCTION
  local name=$1 stamp=$deps/.built-$1
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$2" ]; then return; fi
  echo "build-windows: building $name ($2)"
  "$3"
  echo "$2" >"$stamp"
}

build_googletest() {
  cross_cmake /usr/src/googletest "$deps/src/googletest-build" -Dgtest_disable_pthreads=OFF
}

fetch_source() {  # fetch_source PACKAGE: unpacks Debian's source package, prints its folder
  enable_sources
  mkdir -p "$deps/src"
  (cd "$deps/src" && apt-get source -qq "$1" >/dev/null 2>&1)
  find "$deps/src" -maxdepth 1 -type d -name "$1-*" | sort | tail -n1
}

build_tinyxml2() {
  local source
  source=$(fetch_source tinyxml2)
  cross_cmake "$source" "$deps/src/tinyxml2-build" -DBUILD_SHARED_LIBS=OFF -Dtinyxml2_BUILD_TESTING=OFF
}

# minizip has no CMake build of its own in Debian's source: its few files become one static
# library, beside the zlib of libz-mingw-w64-dev.
build_minizip() {
  local source
  source=$(fetch_source minizip)
  local dir=$source
  [ -f "$dir/unzip.c" ] || dir=$(dirname "$(find "$source" -name unzip.c | head -n1)")
  local out=$deps/src/minizip-build
  rm -rf "$out" && mkdir -p "$out" "$deps/include/minizip" "$deps/lib/pkgconfig"
  local file
  for file in ioapi unzip zip iowin32; do
    x86_64-w64-mingw32-gcc-posix -O2 -w -c "$dir/$file.c" -o "$out/$file.o"
  done
  x86_64-w64-mingw32-ar rcs "$deps/lib/libminizip.a" "$out"/*.o
  cp "$dir"/{ioapi,unzip,zip,iowin32,crypt}.h "$deps/include/minizip/"
  printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\nName: minizip\nDescription: minizip\nVersion: %s\nLibs: -L${libdir} -lminizip -lz\nCflags: -I${includedir}/minizip\n' \
    "$deps" "$(basename "$source" | sed 's/^minizip-//')" >"$deps/lib/pkgconfig/minizip.pc"
}

mkdir -p "$deps"
build_dependency googletest "$(dpkg-query -W -f='${Version}' googletest)" build_googletest
build_dependency tinyxml2 "$(apt-cache policy libtinyxml2-dev 2>/dev/null | awk '/Candidate/ {print $2}')" build_tinyxml2
build_dependency minizip "$(apt-cache policy libminizip-dev 2>/dev/null | awk '/Candidate/ {print $2}')" build_minizip

cmake -S "$root" -B "$build" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DSKERRY_BUILD_BENCH=OFF \
  -DCMAKE_PREFIX_PATH="$deps" >/dev/null
nice -n 10 cmake --build "$build" -j"$jobs"

# The tests set up their Wine prefix beside the build (see cmake/SkerryWindowsBuild.cmake);
# making it first keeps its one-off start-up out of the first test's time.
if [ ! -d "$build/wineprefix" ]; then
  WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1 || true
fi
if ((run_tests)); then
  (cd "$build" && ctest -j"$jobs" --output-on-failure --timeout 300)
fi
