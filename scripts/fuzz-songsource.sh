#!/usr/bin/env bash
# Fuzzes the song-source compiler (text -> compiled song -> the player's song reader
# and sequencer) with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer,
# starting from the demo's own source. Needs clang and libclang-rt.
#
#   scripts/fuzz-songsource.sh [SECONDS] [LIBFUZZER-OPTION...]
#                       default 300 s; e.g. 1800 -runs=1000000 stops at a million runs;
#                       the corpus stays in build-fuzz/songsource-corpus
#
# Not part of the normal build: it compiles its own objects with clang into build-fuzz/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${FUZZ_OUT:-$root/build-fuzz}"
seconds="${1:-300}"
shift $(( $# > 0 ? 1 : 0 ))
mkdir -p "$out/songsource-corpus" "$out/songsource-crashes"

sources=(synth/units.cpp synth/effects.cpp synth/engine.cpp synth/song.cpp synth/speech.cpp
         synth/speechTables.cpp synth/songWriter.cpp tools/songc/songSource.cpp tools/songc/midiImport.cpp
         tools/songc/songEncoder.cpp)
flags=(-std=c++17 -O1 -g -I"$root")

echo "fuzz-songsource: building in $out"
clang++ "${flags[@]}" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  "${sources[@]/#/$root/}" "$root/fuzz/songSourceFuzz.cpp" -o "$out/songsource-fuzz"
# Seeds: the demo's source, and a small one with every kind of statement.
cp "$root/data/song/orvalune.song" "$out/songsource-corpus/orvalune.song"
cat > "$out/songsource-corpus/small.song" <<'SOURCE'
ticks 96
tempo 400000 3/4 8
tempo 350000 4/4 at 3:2.5
text "!DHAX_ 4ah s"
channel 2 lead
map other pad
global
  reverb.decay 42
  master.lowpass 120
end
patch 0 pad
  osc1.wave 1
  voices 4
  route velocity +64 env1.level
end
patch 1 lead like pad
  filter1.cutoff 90
end
pattern riff step 1/8 velocity 90 note c4 bars 1
  c4 . e4:120 - | x X c#4+eb4+g4 .
end
at 1 ch lead program lead
at 1:2 ch 2 cc 7 100
at 2 ch 0 ramp 1 0 127 4 every 1/16
at 2.5s ch 0 play riff riff*2 riff^-5 rest*1 transpose 2 velocity 80
SOURCE

echo "fuzz-songsource: running for $seconds s"
cd "$out/songsource-crashes"
"$out/songsource-fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$@" "$out/songsource-corpus" 2>&1 | tee "$out/songsource-fuzz.log" \
  | grep -E 'DONE|ERROR|stat::|crash' || true
if compgen -G "$out/songsource-crashes/crash-*" >/dev/null || compgen -G "$out/songsource-crashes/timeout-*" >/dev/null; then
  echo "fuzz-songsource: crashes or timeouts found in $out/songsource-crashes" >&2
  exit 1
fi
echo "fuzz-songsource: no crashes"
