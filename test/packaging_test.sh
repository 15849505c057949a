#!/bin/sh
# Installs the build tree into a fresh prefix and checks the package as an
# application developer meets it: only the public headers are installed and
# each compiles on its own; libwrenfold.so exports the public API and
# nothing else, under its SONAME; every version agrees; and the C++ and C
# examples, built against the package (CMake package, pkg-config, static
# archive), each crash into exactly one pending report.
# Usage: packaging_test.sh SOURCE_DIR BUILD_DIR
set -eu
source_dir="$1"
build_dir="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

# The public headers, and nothing else.
expected_headers="annotation.h annotation_list.h simple_address_range_bag.h \
simple_string_dictionary.h wrenfold.h wrenfold_client.h wrenfold_export.h wrenfold_info.h"
installed_headers=$(cd "$prefix/include" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
wanted=$(for h in $expected_headers; do echo "wrenfold/$h"; done | sort | tr '\n' ' ')
[ "$installed_headers" = "$wanted" ] ||
  fail "installed headers are [$installed_headers], expected [$wanted]"

# Each header alone, with nothing but the installed include folder: the C++
# ones as C++17, the C interface also as C99.
for h in $expected_headers; do
  printf '#include <wrenfold/%s>\ntypedef int header_check;\n' "$h" |
    g++ -std=c++17 -Wall -Wextra -Werror -pedantic -fsyntax-only \
      -I"$prefix/include" -x c++ - ||
    fail "wrenfold/$h does not compile alone as C++17"
done
for h in wrenfold.h wrenfold_export.h; do
  printf '#include <wrenfold/%s>\ntypedef int header_check;\n' "$h" |
    gcc -std=c99 -Wall -Wextra -Werror -pedantic -fsyntax-only \
      -I"$prefix/include" -x c - ||
    fail "wrenfold/$h does not compile alone as C99"
done

# The exported symbols: the public classes, the C interface and the
# interposed pthread_create. Anything else is a leak of the internals.
library="$prefix/lib/libwrenfold.so"
[ -e "$library" ] || fail "no $library"
nm -D --defined-only "$library" | awk '{print $3}' | c++filt >"$work/symbols"
[ -s "$work/symbols" ] || fail "libwrenfold.so exports nothing"
allowed='^(wrenfold::(WrenfoldClient|Annotation|AnnotationList|AnnotationList::Iterator|SimpleStringDictionary|WrenfoldInfo)::[^:]|wrenfold_[a-z_]+$|pthread_create$)'
if grep -Ev "$allowed" "$work/symbols" >"$work/leaked"; then
  fail "libwrenfold.so exports symbols outside its API:
$(head -n 20 "$work/leaked")"
fi
for symbol in wrenfold_start_handler wrenfold_set_annotation wrenfold_remove_annotation \
  wrenfold_add_attachment wrenfold_remove_attachment wrenfold_dump_without_crash \
  pthread_create 'wrenfold::WrenfoldClient::StartHandler('; do
  grep -qF "$symbol" "$work/symbols" || fail "libwrenfold.so does not export $symbol"
done
readelf -d "$library" | grep -q 'SONAME.*\[libwrenfold\.so\.0\]' ||
  fail "libwrenfold.so's SONAME is not libwrenfold.so.0"

# One version everywhere: the handler's, pkg-config's and the CMake package's.
version=$("$prefix/bin/wrenfold_handler" --version 2>&1 | head -n 1 | awk '{print $NF}')
pc_version=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --modversion wrenfold)
[ "$version" = "$pc_version" ] || fail "handler $version, pkg-config $pc_version"
grep -q "PACKAGE_VERSION \"$version\"" "$prefix/lib/cmake/Wrenfold/WrenfoldConfigVersion.cmake" ||
  fail "the CMake package's version is not $version"
[ -e "$prefix/lib/libwrenfold.so.$version" ] || fail "no libwrenfold.so.$version"

check_crash_report() {
  app="$1"
  database="$work/db-$(basename "$app")"
  status=0
  "$app" "$prefix/bin/wrenfold_handler" "$database" >/dev/null 2>&1 || status=$?
  # 139: killed by SIGSEGV, as the application would be without a handler.
  [ "$status" -eq 139 ] || fail "$app ended with status $status, expected death by SIGSEGV"
  count=$(ls "$database"/pending/*.dmp 2>/dev/null | wc -l)
  [ "$count" -eq 1 ] || fail "$app left $count reports, expected 1"
  "$prefix/bin/wrenfold_dump" "$database"/pending/*.dmp >"$work/dump.txt"
  grep -q "Exception: SIGSEGV" "$work/dump.txt" ||
    fail "the report of $app does not record SIGSEGV"
}

pkg() {
  PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config "$@" wrenfold
}

# C++: the CMake package, pkg-config, and the static archive.
cmake -S "$source_dir/examples/crash_demo" -B "$work/cmake-build" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
check_crash_report "$work/cmake-build/crash_demo"

mkdir -p "$work/pkg-build"
# shellcheck disable=SC2046
g++ -std=c++17 -o "$work/pkg-build/crash_demo_pc" "$source_dir/examples/crash_demo/main.cc" \
  $(pkg --cflags --libs)
check_crash_report "$work/pkg-build/crash_demo_pc"

# shellcheck disable=SC2046
g++ -std=c++17 -o "$work/pkg-build/crash_demo_static" "$source_dir/examples/crash_demo/main.cc" \
  $(pkg --cflags) "$prefix/lib/libwrenfold.a" -lpthread -ldl
if ldd "$work/pkg-build/crash_demo_static" | grep -q libwrenfold; then
  fail "the static build loads libwrenfold.so"
fi
check_crash_report "$work/pkg-build/crash_demo_static"

# C: the CMake package and pkg-config.
cmake -S "$source_dir/examples/c_demo" -B "$work/c-cmake-build" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/c-cmake-build" >/dev/null
check_crash_report "$work/c-cmake-build/c_demo"
grep -q "current_step" "$work/dump.txt" ||
  fail "the report of c_demo lacks the annotation it set"

# shellcheck disable=SC2046
gcc -std=c99 -Wall -Wextra -Werror -o "$work/pkg-build/c_demo_pc" \
  "$source_dir/examples/c_demo/main.c" $(pkg --cflags --libs)
check_crash_report "$work/pkg-build/c_demo_pc"
echo "PASS"
