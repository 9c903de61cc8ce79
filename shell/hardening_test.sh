#!/usr/bin/env bash
# shell/hardening_test.sh <bundle-dir>
# Checks that every image of the bundle (corvane.exe and our stand-ins) is
# built with the stack protector and checked calls, with mingw-w64's libssp
# linked statically: libssp's failure texts are in each image, and no image
# imports libssp-0.dll. Works on stripped images. Prints one line per
# problem; exits 0 when there is none, 1 otherwise, 2 on a usage error.
set -uo pipefail
bundle="${1:-}"
if [[ -z "$bundle" || ! -f "$bundle/corvane.exe" ]]; then
  echo "usage: hardening_test.sh <bundle-dir with corvane.exe>" >&2
  exit 2
fi
objdump=x86_64-w64-mingw32-objdump
problems=0
shopt -s nullglob
for image in "$bundle"/*.exe "$bundle"/*.dll "$bundle"/data/app.so; do
  [[ -f "$image" ]] || continue
  name="${image#"$bundle"/}"
  if ! grep -qaF '*** stack smashing detected ***' "$image"; then
    echo "$name: no stack protector (libssp's __stack_chk_fail is not linked in)"
    problems=$((problems + 1))
  fi
  if "$objdump" -p "$image" | grep -qi 'DLL Name: libssp'; then
    echo "$name: imports libssp instead of linking it statically"
    problems=$((problems + 1))
  fi
done
# _FORTIFY_SOURCE: corvane.exe's own string and memory calls are checked.
if ! grep -qaF '*** buffer overflow detected ***' "$bundle/corvane.exe"; then
  echo "corvane.exe: no checked calls (libssp's __chk_fail is not linked in)"
  problems=$((problems + 1))
fi
((problems == 0))
