#!/usr/bin/env bash
# Builds the host's decoder fuzz target with clang and runs it for a bounded time
# over the corpus kept in the repository. usage: run.sh BUILD_DIR SECONDS
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="$1"
seconds="${2:-20}"
mkdir -p "$out"
clang++ -std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I "$root/src" \
  "$here/nm_decoder_fuzz.cpp" "$root/src/nm/frame.cpp" "$root/src/nm/message.cpp" "$root/src/nm/native_ipc.cpp" \
  "$root/src/common/strict_json.cpp" "$root/src/common/utf8.cpp" "$root/src/common/base64.cpp" \
  -ldl -o "$out/nm_decoder_fuzz"
# New finds go to a scratch folder; the repository's corpus is only read.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
"$out/nm_decoder_fuzz" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
  "$scratch" "$here/corpus/nm_decoder"
