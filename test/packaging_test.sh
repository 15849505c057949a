#!/bin/sh
# Installs the build tree into a fresh prefix, builds the demo application
# against the installed package twice (CMake package, then pkg-config), and
# checks that each build's crash becomes exactly one pending report; checks
# that no test fixture's header is installed.
# Usage: packaging_test.sh SOURCE_DIR BUILD_DIR
set -eu
source_dir="$1"
build_dir="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

# Only the library's own headers are installed, none of the test fixtures.
test_headers=$(find "$prefix/include" -name '*test*')
if [ -n "$test_headers" ]; then
  echo "FAIL: test headers installed:" $test_headers >&2
  exit 1
fi

check_crash_report() {
  app="$1"
  database="$work/db-$(basename "$app")"
  status=0
  "$app" "$prefix/bin/wrenfold_handler" "$database" >/dev/null 2>&1 || status=$?
  # 139: killed by SIGSEGV, as the application would be without a handler.
  if [ "$status" -ne 139 ]; then
    echo "FAIL: $app ended with status $status, expected death by SIGSEGV" >&2
    exit 1
  fi
  count=$(ls "$database"/pending/*.dmp 2>/dev/null | wc -l)
  if [ "$count" -ne 1 ]; then
    echo "FAIL: $app left $count reports, expected 1" >&2
    exit 1
  fi
  if ! "$prefix/bin/wrenfold_dump" "$database"/pending/*.dmp | grep -q "Exception: SIGSEGV"; then
    echo "FAIL: the report of $app does not record SIGSEGV" >&2
    exit 1
  fi
}

cmake -S "$source_dir/examples/crash_demo" -B "$work/cmake-build" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
check_crash_report "$work/cmake-build/crash_demo"

mkdir -p "$work/pkg-build"
# shellcheck disable=SC2046
g++ -std=c++20 -o "$work/pkg-build/crash_demo_pc" "$source_dir/examples/crash_demo/main.cc" \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs wrenfold)
check_crash_report "$work/pkg-build/crash_demo_pc"
echo "PASS"
