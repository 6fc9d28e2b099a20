#!/usr/bin/env bash
# Fuzzes the song reader (parser, sequencer, engine start) with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer. Needs clang and libclang-rt.
#
#   scripts/fuzz-song.sh [SECONDS]      default 300; the corpus stays in build-fuzz/corpus
#
# Not part of the normal build: it compiles its own objects with clang into build-fuzz/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${FUZZ_OUT:-$root/build-fuzz}"
seconds="${1:-300}"
mkdir -p "$out/corpus" "$out/crashes"

sources=(synth/units.cpp synth/effects.cpp synth/engine.cpp synth/song.cpp synth/speech.cpp
         synth/speechTables.cpp synth/songWriter.cpp)
flags=(-std=c++17 -O1 -g -I"$root" -I"$root/tests")

echo "fuzz-song: building in $out"
clang++ "${flags[@]}" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  "${sources[@]/#/$root/}" "$root/fuzz/songFuzz.cpp" -o "$out/song-fuzz"
clang++ "${flags[@]}" "${sources[@]/#/$root/}" "$root/fuzz/makeSeeds.cpp" -o "$out/make-seeds"
"$out/make-seeds" "$out/corpus"

echo "fuzz-song: running for $seconds s"
cd "$out/crashes"
"$out/song-fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$out/corpus" 2>&1 | tee "$out/fuzz.log" | grep -E 'DONE|ERROR|stat::|crash' || true
if ls "$out/crashes"/crash-* >/dev/null 2>&1; then
  echo "fuzz-song: crashes found in $out/crashes" >&2
  exit 1
fi
echo "fuzz-song: no crashes"
