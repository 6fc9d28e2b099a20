#!/usr/bin/env bash
# Fuzzes the MIDI importer (file -> compiled song -> the player's song reader and
# sequencer) with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer.
# Needs clang and libclang-rt.
#
#   scripts/fuzz-midi.sh [SECONDS] [LIBFUZZER-OPTION...]
#                       default 300 s; e.g. 1800 -runs=1000000 stops at a million runs;
#                       the corpus stays in build-fuzz/midi-corpus
#
# Not part of the normal build: it compiles its own objects with clang into build-fuzz/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${FUZZ_OUT:-$root/build-fuzz}"
seconds="${1:-300}"
shift $(( $# > 0 ? 1 : 0 ))
mkdir -p "$out/midi-corpus" "$out/midi-crashes"

sources=(synth/units.cpp synth/effects.cpp synth/engine.cpp synth/song.cpp synth/speech.cpp
         synth/speechTables.cpp synth/songWriter.cpp tools/songc/midiImport.cpp tools/songc/songEncoder.cpp)
flags=(-std=c++17 -O1 -g -I"$root")

echo "fuzz-midi: building in $out"
clang++ "${flags[@]}" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  "${sources[@]/#/$root/}" "$root/fuzz/midiFuzz.cpp" -o "$out/midi-fuzz"
# Seeds: a type 0 file with a tempo, a time signature, notes, a program change, a
# controller and a pitch bend; a type 1 file of two tracks with running status.
printf 'MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\x2b\0\xff\x51\3\7\xa1\x20\0\xff\x58\4\3\2\x18\x8\0\xc0\5\0\xb0\7\x64\0\x90\x3c\x64\x60\x80\x3c\0\0\xe0\0\x40\x10\x90\x40\x50\x30\x40\0\0\xff\x2f\0' \
  > "$out/midi-corpus/type0.mid"
printf 'MThd\0\0\0\6\0\1\0\2\0\x80MTrk\0\0\0\x0b\0\xff\x51\3\5\xab\x3f\0\xff\x2f\0MTrk\0\0\0\x0f\0\x91\x30\x70\x40\x30\0\x20\x32\x60\0\xff\x2f\0' \
  > "$out/midi-corpus/type1.mid"

echo "fuzz-midi: running for $seconds s"
cd "$out/midi-crashes"
"$out/midi-fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$@" "$out/midi-corpus" 2>&1 | tee "$out/midi-fuzz.log" | grep -E 'DONE|ERROR|stat::|crash' || true
if compgen -G "$out/midi-crashes/crash-*" >/dev/null || compgen -G "$out/midi-crashes/timeout-*" >/dev/null; then
  echo "fuzz-midi: crashes or timeouts found in $out/midi-crashes" >&2
  exit 1
fi
echo "fuzz-midi: no crashes"
