#!/usr/bin/env bash
# cmake/update_settings_test.sh: configure's check of the update settings
# (CorvaneUpdateSettings.cmake), run in CMake's script mode on a table of
# settings that a build must take or refuse.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf 'include("%s/CorvaneUpdateSettings.cmake")\n' "$here" >"$work/check.cmake"

key=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=  # bytes 0..31, made up
failures=0
# expected|feed URL|public key|what the case is
while IFS='|' read -r expected url public_key what; do
  [[ -z "$expected" || "$expected" == \#* ]] && continue
  output="$(cmake "-DCORVANE_UPDATE_FEED_URL=$url" \
    "-DCORVANE_UPDATE_PUBLIC_KEY=$public_key" -P "$work/check.cmake" 2>&1)"
  status=$?
  if [[ $expected == take && $status -ne 0 ]] ||
     [[ $expected == refuse && $status -eq 0 ]]; then
    echo "FAIL: $what: expected $expected, cmake exited $status" >&2
    echo "$output" >&2
    failures=$((failures + 1))
  fi
done <<TABLE
take||| no feed, no key: no checks
take|||$key a key alone does nothing
take|https://updates.example.com/appcast.xml|$key| HTTPS feed
take|https://updates.example.com:8443/a/b.xml?channel=beta|$key| port and query
take|http://127.0.0.1:8080/appcast.xml|$key| local loopback
take|http://[::1]:8080/appcast.xml|$key| IPv6 loopback
refuse|https://updates.example.com/appcast.xml|| feed without a key
refuse|https://updates.example.com/appcast.xml|AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8| key without padding
refuse|https://updates.example.com/appcast.xml|AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gIQ==| 34-byte key
refuse|https://updates.example.com/appcast.xml|AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh9=| noncanonical last character
refuse|https://updates.example.com/appcast.xml|AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGx*dHh8=| not base64
refuse|http://updates.example.com/appcast.xml|$key| plain HTTP of another host
refuse|http://127.0.0.2/appcast.xml|$key| another loopback address
refuse|http://127.0.0.1.example.com/appcast.xml|$key| a host that starts like the loopback
refuse|ftp://updates.example.com/appcast.xml|$key| another scheme
refuse|https://user@updates.example.com/appcast.xml|$key| user name
refuse|https:///appcast.xml|$key| no host
refuse|https://updates.example.com/app cast.xml|$key| a space
TABLE
if ((failures)); then
  echo "$failures case(s) failed" >&2
  exit 1
fi
echo "all cases passed"
