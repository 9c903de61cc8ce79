#!/usr/bin/env bash
# shell/hardening_test.sh <bundle-dir>
# Checks that every image of the bundle (corvane.exe and our stand-ins) is
# built with the stack protector and carries our guard set-up
# (cmake/stack_guard_windows.c) rather than libssp's: each imports
# RtlGenRandom (advapi32's SystemFunction036), none imports
# CryptAcquireContextA, which libssp's set-up calls in every image at load,
# and none imports libssp-0.dll (libssp's checked calls are linked in
# statically). Reads the import tables, so it works on stripped images. That
# the guard and the checked calls end an overrun process is
# stack_guard_test's part. Prints one line per problem; exits 0 when there is
# none, 1 otherwise, 2 on a usage error.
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
  imports="$("$objdump" -p "$image")"
  if ! grep -q 'SystemFunction036' <<<"$imports"; then
    echo "$name: no stack guard set-up of ours (no stack protector, or libssp's)"
    problems=$((problems + 1))
  fi
  if grep -q 'CryptAcquireContextA' <<<"$imports"; then
    echo "$name: libssp's guard set-up is linked in (CryptAcquireContextA at every load)"
    problems=$((problems + 1))
  fi
  if grep -qi 'DLL Name: libssp' <<<"$imports"; then
    echo "$name: imports libssp instead of linking it statically"
    problems=$((problems + 1))
  fi
done
((problems == 0))
