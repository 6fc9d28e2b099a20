#!/usr/bin/env bash
# Fuzzes the tree-species reader and the tree generator with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer. Needs clang and libclang-rt.
#
#   scripts/fuzz-species.sh [SECONDS]   default 300; the corpus stays in build-fuzz/species-corpus
#
# Outside the normal build: it compiles its own objects with clang into build-fuzz/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${FUZZ_OUT:-$root/build-fuzz}"
seconds="${1:-300}"
mkdir -p "$out/species-corpus" "$out/species-crashes"

sources=(forest/payloadNode.cpp forest/treeGenerator.cpp math/random.cpp math/spline.cpp math/matrix.cpp)
flags=(-std=c++17 -O1 -g -I"$root" -I"$root/tests")

echo "fuzz-species: building in $out"
clang++ "${flags[@]}" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  "${sources[@]/#/$root/}" "$root/fuzz/speciesFuzz.cpp" -o "$out/species-fuzz"
# The seed: the embedded species, compiled from its table.
clang++ -std=c++17 -O1 "$root/tools/speciesc/main.cpp" -o "$out/speciesc"
"$out/speciesc" "$root/data/species/tree.species" "$out/species-corpus/tree.bin"

echo "fuzz-species: running for $seconds s"
cd "$out/species-crashes"
# Stdout (one line per damaged species) is closed: -close_fd_mask=1.
"$out/species-fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
  -close_fd_mask=1 -print_final_stats=1 "$out/species-corpus" 2>&1 | tee "$out/species-fuzz.log" \
  | grep -E 'DONE|ERROR|stat::|crash' || true
if compgen -G "$out/species-crashes/crash-*" >/dev/null || compgen -G "$out/species-crashes/timeout-*" >/dev/null; then
  echo "fuzz-species: crashes or timeouts found in $out/species-crashes" >&2
  exit 1
fi
echo "fuzz-species: no crashes"
