#!/usr/bin/env bash
# Checks that every C and C++ file of the project is formatted by its .clang-format,
# and lists the ones that are not (exit 1). With --fix it formats them in place.
# clang-format 14 is the version the style is checked with (scripts/deps.sh installs
# it); other versions break some lines differently.
set -euo pipefail
cd "$(dirname "$0")/.."

tool=""
for t in clang-format-14 clang-format; do
  if command -v "$t" >/dev/null 2>&1; then tool="$t"; break; fi
done
if [ -z "$tool" ]; then
  echo "format-check: clang-format is not installed (scripts/deps.sh installs it)" >&2
  exit 1
fi

fix=no
case "${1:-}" in
  "") ;;
  --fix) fix=yes ;;
  *) echo "usage: scripts/format-check.sh [--fix]" >&2; exit 2 ;;
esac

# The project's own files: those git tracks, or, outside a clone, the source folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.c')
else
  mapfile -t files < <(find . -path './build*' -prune -o -path './dist' -prune -o \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -type f -print | sed 's|^\./||' | sort)
fi

unformatted=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  if ! "$tool" --style=file "$f" | cmp -s - "$f"; then
    unformatted+=("$f")
  fi
done

if [ ${#unformatted[@]} -eq 0 ]; then
  echo "format-check: ${#files[@]} files formatted"
  exit 0
fi
if [ "$fix" = yes ]; then
  "$tool" --style=file -i "${unformatted[@]}"
  echo "format-check: formatted ${#unformatted[@]} files"
  exit 0
fi
echo "format-check: ${#unformatted[@]} files are not formatted by .clang-format (make format fixes them):" >&2
printf '  %s\n' "${unformatted[@]}" >&2
exit 1
