#!/usr/bin/env bash
# Fuzzes the model file reader with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, starting from the bird model. Needs clang and libclang-rt.
#
#   scripts/fuzz-model.sh [SECONDS]     default 300; the corpus stays in build-fuzz/model-corpus
#
# Not part of the normal build: it compiles its own objects with clang into build-fuzz/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${FUZZ_OUT:-$root/build-fuzz}"
seconds="${1:-300}"
mkdir -p "$out/model-corpus" "$out/model-crashes"

flags=(-std=c++17 -O1 -g -I"$root")

echo "fuzz-model: building in $out"
clang++ "${flags[@]}" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  "$root/scene/modelFormat.cpp" "$root/fuzz/modelFuzz.cpp" -o "$out/model-fuzz"
clang++ "${flags[@]}" "$root/tools/modelc/main.cpp" "$root/scene/modelFormat.cpp" "$root/math/matrix.cpp" \
  -o "$out/model-builder"
"$out/model-builder" "$root/data/model/bird.model" "$out/model-corpus/bird.mdl"

echo "fuzz-model: running for $seconds s"
cd "$out/model-crashes"
"$out/model-fuzz" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$out/model-corpus" 2>&1 | tee "$out/model-fuzz.log" | grep -E 'DONE|ERROR|stat::|crash' || true
if ls "$out/model-crashes"/crash-* >/dev/null 2>&1; then
  echo "fuzz-model: crashes found in $out/model-crashes" >&2
  exit 1
fi
echo "fuzz-model: no crashes"
