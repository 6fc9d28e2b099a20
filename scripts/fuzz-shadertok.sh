#!/usr/bin/env bash
# Fuzzes the shader-token reader (the expansion of token-coded shader text, and the
# coder's round trip) with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, starting from the film's coded shaders. Needs clang and
# libclang-rt.
#
#   scripts/fuzz-shadertok.sh [SECONDS] [LIBFUZZER-OPTION...]
#                       default 300 s; e.g. 1800 -runs=1000000 stops at a million runs;
#                       the corpus stays in build-fuzz/shadertok-corpus
#
# Not part of the normal build: it compiles its own objects with clang into build-fuzz/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${FUZZ_OUT:-$root/build-fuzz}"
seconds="${1:-300}"
shift $(( $# > 0 ? 1 : 0 ))
mkdir -p "$out/shadertok-corpus" "$out/shadertok-crashes"

flags=(-std=c++17 -O1 -g -I"$root")

echo "fuzz-shadertok: building in $out"
clang++ "${flags[@]}" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  "$root/gl/shaderTokens.cpp" "$root/fuzz/shaderTokenFuzz.cpp" -o "$out/shadertok-fuzz"
clang++ "${flags[@]}" "$root/gl/shaderTokens.cpp" "$root/tools/shadertok/main.cpp" -o "$out/shadertok"
# Seeds: every shader of the film, token-coded as the build codes it.
for shader in "$root"/data/shaders/*.vert "$root"/data/shaders/*.frag; do
  "$out/shadertok" "$shader" "$out/shadertok-corpus/$(basename "$shader").tok"
done

echo "fuzz-shadertok: running for $seconds s"
cd "$out/shadertok-crashes"
"$out/shadertok-fuzz" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$@" "$out/shadertok-corpus" 2>&1 | tee "$out/shadertok-fuzz.log" \
  | grep -E 'DONE|ERROR|stat::|crash' || true
if compgen -G "$out/shadertok-crashes/crash-*" >/dev/null || compgen -G "$out/shadertok-crashes/timeout-*" >/dev/null; then
  echo "fuzz-shadertok: crashes or timeouts found in $out/shadertok-crashes" >&2
  exit 1
fi
echo "fuzz-shadertok: no crashes"
