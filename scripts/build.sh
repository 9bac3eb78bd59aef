#!/usr/bin/env bash
# Builds the front end, then the native side. usage: build.sh release|test|bench
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-release}"

(cd web && npm run build --silent)

case "$kind" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release -DTORNVALE_TEST_BUILD=OFF -DTORNVALE_SANITIZE=OFF) ;;
  # Tests run on a debug build with sanitizers and the test-only allowances.
  test) flags=(-DCMAKE_BUILD_TYPE=Debug -DTORNVALE_TEST_BUILD=ON -DTORNVALE_SANITIZE=ON -DTORNVALE_BUILD_BENCH=OFF) ;;
  # The benchmarks in the real web view need automation, but must measure optimised
  # code without sanitizers: a release build with the test-only allowances.
  bench) flags=(-DCMAKE_BUILD_TYPE=Release -DTORNVALE_TEST_BUILD=ON -DTORNVALE_SANITIZE=OFF -DTORNVALE_BUILD_BENCH=OFF -DTORNVALE_BUILD_TESTS=OFF) ;;
  *) echo "usage: $0 release|test|bench" >&2; exit 2 ;;
esac
cmake -S . -B "build/$kind" -G Ninja "${flags[@]}" >/dev/null
cmake --build "build/$kind" --parallel "$(nproc)"
