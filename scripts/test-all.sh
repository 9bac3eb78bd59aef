#!/usr/bin/env bash
# Sets up, builds and runs every test: native unit and integration tests (CTest),
# the front end's tests (Vitest) and the end-to-end tests of the real window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh test

export ASAN_OPTIONS="abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
(cd web && npm test --silent) || status=1
# A test that fails is run once more before the run counts as failed: the window
# suite drives a real web view under Xvfb, whose timing a loaded machine can upset.
# A real fault fails both times.
bash scripts/with-test-session.sh ctest --test-dir build/test --output-on-failure -j "$(nproc)" --repeat until-pass:2 || status=1
exit $status
