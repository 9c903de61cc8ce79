#!/usr/bin/env bash
# scripts/lib/wine-test-run_test.sh <wine loader> [runner]
# A Windows program that leaves a process behind: its run through the tree's
# test runner (scripts/lib/wine-test-run, or `runner`) ends when the program
# ends, not when the process it left does. Needs the tree's prefix
# (WINEPREFIX) with its wineserver running, as under scripts/wine-ctest.
set -u
loader="$1"
runner="${2:-$(dirname "$0")/wine-test-run}"
# A count no other run picks: the left process is found by it.
count=$((300 + $$ % 600))
started=$SECONDS
# cmd starts ping in the background, its output to nul, and ends at once;
# ping lives `count` seconds, with cmd's Unix standard error. The reader of
# the run's output gives up after 60 s.
timeout 60 "$runner" "$loader" cmd.exe /c start /b ping.exe -n "$count" \
  127.0.0.1 ">nul" 2>&1 | timeout 60 cat >/dev/null
statuses=("${PIPESTATUS[@]}")
status=${statuses[0]}
took=$((SECONDS - started))
left=$(pgrep -f "ping.exe -n $count 127.0.0.1" | tr '\n' ' ')
[[ -n "$left" ]] && kill $left 2>/dev/null
if ((status == 124 || statuses[1] == 124)); then
  echo "FAILED: the run did not end within 60 s (the left process held its output)"
  exit 1
elif [[ -z "$left" ]]; then
  echo "FAILED: no process was left behind (exit $status after $took s); the case tests nothing"
  exit 1
fi
echo "passed: the run ended after $took s (exit $status), the process it left still running"
