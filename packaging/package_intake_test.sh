#!/usr/bin/env bash
# packaging/package_intake_test.sh <windows-tree>
# Packaging a hostile release folder (packaging/package.sh, and
# scripts/package for the environment of its children), on a built tree:
#   - names that wixl's preprocessor, a glob pattern or a shell would read
#     ("$(env.X)", "$(var.X)", a "$" alone, doubled, last or before other
#     characters, "[1]", ";", an apostrophe, a space, letters of
#     Windows-1252 beyond ASCII), a path of the longest length Windows takes
#     once installed, and links that stay inside the folder ship in both
#     packages, whose file lists are the same, and the signing password
#     shows in no output;
#   - links out of the folder (to a file, to a folder, to /dev/zero), a
#     FIFO, a link loop and names that Windows refuses are each refused with
#     one line, all in one run, which makes nothing and does not hang;
#   - no child of scripts/package (bootstrap, cmake, objdump, wixl, the
#     signer...) has the password in its environment, and the failure
#     outputs of wixl and osslsigncode do not show it;
#   - a folder swapped for a link to elsewhere while a large file is copied
#     is refused, and nothing of elsewhere ships;
#   - names the installer cannot carry (beyond Windows-1252), 8.3 short
#     names beside a name Windows may shorten to them, and paths too long
#     once installed are refused; check-bundle's notes are shown and
#     published in check-bundle.json;
#   - a run killed at any step leaves the output folder with the earlier
#     packages, whole, or the new ones, whole, and nothing else; a run that
#     fails leaves the earlier ones as they were.
# Works in a fresh temporary folder, removed when every case passed.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tree="$(cd "$1" && pwd)"
source "$root/packaging/fake_flutter_build_for_test.sh"
export LC_ALL=C.UTF-8

# Generous: a run here takes seconds. A run that takes this long hung.
readonly run_seconds=300

work="$(mktemp -d "${TMPDIR:-/tmp}/corvane-package-intake-test.XXXXXX")"
make_fake_flutter_build "$tree" "$work/release" || exit 1
name="$(sed -n 's/^name=//p' "$tree/packaging/package-settings.txt")"
password="test-sign-password-2"
export TEST_SIGN_PASSWORD="$password"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" \
  -out "$work/cert.pem" -days 2 -subj "/CN=corvane test signing" \
  >"$work/openssl.log" 2>&1 &&
  openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" \
    -out "$work/sign.pfx" -passout env:TEST_SIGN_PASSWORD \
    >>"$work/openssl.log" 2>&1 || { cat "$work/openssl.log" >&2; exit 1; }
unset TEST_SIGN_PASSWORD

# package <out> [options...]: runs packaging/package.sh into a fresh <out>,
# output in <out>.log, bounded in time.
package() {
  local out="$1"
  shift
  rm -rf "$out"
  mkdir -p "$out"
  timeout -k 5 "$run_seconds" "$root/packaging/package.sh" "$tree" "$out" \
    "$@" >"$out.log" 2>&1
}

no_password() {  # no_password <file...>
  local file ok=0
  for file in "$@"; do
    if grep -aqF -- "$password" "$file"; then
      echo "$file shows the password" >&2
      ok=1
    fi
  done
  return "$ok"
}

# --- Names that mean something to wixl, globs or shells, and links inside.
taken="$work/taken"
cp -R "$work/release" "$taken"
assets="$taken/data/flutter_assets"
# A "$" alone, doubled, last, and before other characters than "(", as well
# as the preprocessor's own forms; letters of Windows-1252 beyond ASCII.
shipped_names=(
  '$(env.CORVANE_SIGN_PASSWORD).txt' '$(var.Version).txt' '$$(sys.SOURCEFILEDIR)'
  'price $5.txt' 'a$b.txt' '$' '$$' 'cost$' '$$var.txt' '${x}.json' '$).txt'
  "it's a file;with & signs 100%.txt" 'café.json' 'Œuvre €5 ÿ.txt'
  'LongFileName.txt' 'LONGFI~1.JSON'
)
mkdir -p "$assets/fonts[1]" "$assets/empty folder"
for shipped in "${shipped_names[@]}"; do
  echo "made-up asset $shipped" >"$assets/$shipped"
  echo "made-up font $shipped" >"$assets/fonts[1]/$shipped"
done
echo "made-up notice of example.com" >"$taken/NOTICE.txt"
ln -s ../../NOTICE.txt "$assets/notice.txt"
ln -s "fonts[1]" "$assets/linked fonts"
ln -s "$taken/data/icudtl.dat" "$assets/icudtl (absolute link).dat"
ln -s ../example_plugin_helper.dll "$taken/data/linked_helper.dll"
# Installed, its path is 259 characters long with the longest user profile
# folder the README assumes: the most Windows takes.
longest="data/flutter_assets/$(printf 'l%.0s' {1..162}).txt"
echo "made-up asset" >"$taken/$longest"

CORVANE_SIGN_PASSWORD="$password" check "a release folder with such names packages" \
  package "$work/taken-out" --flutter-build "$taken" --sign "$work/sign.pfx" \
    --no-timestamp
msi="$work/taken-out/$name/$name.msi"
zip="$work/taken-out/$name/$name.zip"

# The zip holds corvane.exe, its crash handler, the tree's update and crash
# report settings and every DLL and data/ file of the folder, links taken as
# what they point to.
zip_holds_the_folder() {
  local expected actual
  expected="$( (cd "$taken" && find -L . -maxdepth 1 \
                  -type f -iname '*.dll'
                find -L ./data -type f
                echo ./corvane.exe; echo ./corvane_crash_handler.exe
                echo ./update-settings.txt; echo ./crash_reports.txt) |
                sed 's|^\./|corvane/|' | sort)"
  actual="$(/usr/bin/python3 -c '
import sys, zipfile
for n in zipfile.ZipFile(sys.argv[1]).namelist():
    if not n.endswith("/"): print(n)' "$zip" | sort)"
  [[ "$actual" == "$expected" ]] && return 0
  diff <(echo "$expected") <(echo "$actual") >&2
  return 1
}
check "the zip holds the folder's DLLs and data, links followed" \
  zip_holds_the_folder

msi_names() {  # msiinfo ends its lines with CR LF
  { msiinfo export "$msi" File; msiinfo export "$msi" Directory; } |
    tr -d '\r' | cut -f3
}
msi_holds_the_names() {
  local shipped ok=0
  for shipped in "${shipped_names[@]}" "notice.txt" "linked fonts" "fonts[1]" \
                 "empty folder" "${longest##*/}"; do
    grep -qxF -- "$shipped" <(msi_names) ||
      { echo "the MSI lacks $shipped" >&2; ok=1; }
  done
  return "$ok"
}
check "the MSI carries each name as it is" msi_holds_the_names
# Windows Installer reads the strings of a database whose code page is
# neutral in the user's own ANSI code page, so "é" would install as other
# letters on a Greek or Japanese system.
code_page_1252() {
  [[ "$(msiinfo export "$msi" _ForceCodepage | tr -d '\r' | sed -n 3p)" == \
     $'1252\t_ForceCodepage' ]] && return 0
  echo "the MSI's database code page:" >&2
  msiinfo export "$msi" _ForceCodepage >&2
  return 1
}
check "the MSI's strings are in Windows-1252, on every system" code_page_1252
# A registry value's name is formatted text, in which "[1]" would be a
# property: two folders "fonts[1]" and "fonts[2]" would share one key path.
registry_name_escaped() {
  msiinfo export "$msi" Registry | tr -d '\r' | cut -f4 |
    grep -qxF 'data\flutter_assets\fonts[\[]1[\]]' && return 0
  echo "no escaped registry value name for fonts[1]:" >&2
  msiinfo export "$msi" Registry >&2
  return 1
}
check "the folder's registry value keeps its brackets" registry_name_escaped
check "the MSI's and the zip's lists are the same" \
  /usr/bin/python3 "$root/scripts/compare-packages" "$msi" "$zip"

linked_content() {
  local unpacked="$work/taken-unpacked"
  mkdir -p "$unpacked"
  (cd "$unpacked" && cmake -E tar xf "$zip") &&
    cmp "$taken/NOTICE.txt" "$unpacked/corvane/data/flutter_assets/notice.txt" &&
    cmp "$assets/fonts[1]/café.json" \
      "$unpacked/corvane/data/flutter_assets/linked fonts/café.json" &&
    [[ ! -L "$unpacked/corvane/data/flutter_assets/notice.txt" ]]
}
check "a link inside the folder ships as the file it points to" linked_content

# A zip that lacks one of the MSI's files and holds one it lacks.
differences_named() {
  local odd="$work/odd" expected
  rm -rf "$odd" && mkdir -p "$odd" && cp -R "$work/taken-unpacked/corvane" "$odd/" &&
    mv "$odd/corvane/data/flutter_assets/fonts[1]/café.json" \
       "$odd/corvane/data/flutter_assets/fonts[1]/cafe.json" &&
    (cd "$odd" && cmake -E tar cf odd.zip --format=zip corvane) || return 1
  /usr/bin/python3 "$root/scripts/compare-packages" "$msi" "$odd/odd.zip" \
    >"$odd/out.txt" 2>/dev/null
  local status=$?
  expected="data/flutter_assets/fonts[1]/cafe.json: in the zip, not in the MSI
data/flutter_assets/fonts[1]/café.json: in the MSI, not in the zip"
  ((status == 1)) && [[ "$(cat "$odd/out.txt")" == "$expected" ]] && return 0
  echo "exit status $status, output:" >&2
  cat "$odd/out.txt" >&2
  return 1
}
check "packages that differ are told apart, naming the files" differences_named
check "no output or package shows the password" \
  no_password "$work/taken-out.log" "$msi" "$zip"

# check-bundle's findings reach the team: each, the notes among them (the
# fake build's DLLs keep their symbol tables), is a line of the run's
# output, and check-bundle.json beside the packages holds them all.
check_bundle_notes_shown() {
  local findings="$work/taken-out/$name/check-bundle.json"
  [[ -f "$findings" ]] || { echo "no $findings" >&2; return 1; }
  /usr/bin/python3 - "$findings" "$work/taken-out.log" <<'PYTHON'
import json, sys
findings = json.load(open(sys.argv[1], encoding="utf-8"))
lines = set(open(sys.argv[2], encoding="utf-8").read().splitlines())
notes = [f for f in findings if f["kind"] == "debug-information"]
missing = [f for f in findings if f"{f['file']}: {f['text']}" not in lines]
for finding in missing:
    print("not shown:", finding, file=sys.stderr)
if not notes:
    print("no debug-information note in", findings, file=sys.stderr)
sys.exit(1 if missing or not notes else 0)
PYTHON
}
check "check-bundle's notes are shown and published" check_bundle_notes_shown

# --- What the intake refuses: one line each, all in one run, nothing made.
refused="$work/refused"
cp -R "$work/release" "$refused"
mkdir -p "$work/outside/folder"
echo "made-up secret of example.com" >"$work/outside/secret.txt"
assets="$refused/data/flutter_assets"
ln -s "$work/outside/secret.txt" "$assets/secret.txt"
ln -s ../../../outside/folder "$assets/outside folder"
ln -s /dev/zero "$refused/data/zero.bin"
ln -s "$work/outside/secret.txt" "$refused/outside_plugin.dll"
ln -s does-not-exist "$assets/gone.txt"
ln -s .. "$assets/loop"
mkfifo "$assets/pipe.bin"
/usr/bin/python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' \
  "$assets/socket"
# name|the line it must get (without "<path>: ")
refused_names=(
  'a"b.txt|the name holds """, which Windows does not allow in names'
  'a<b.txt|the name holds "<", which Windows does not allow in names'
  'a>b.txt|the name holds ">", which Windows does not allow in names'
  'a*b.txt|the name holds "*", which Windows does not allow in names'
  'a?b.txt|the name holds "?", which Windows does not allow in names'
  'a:b.txt|the name holds ":", which Windows does not allow in names'
  'a\b.txt|the name holds "\", which Windows does not allow in names'
  $'tab\there.txt|the name holds the control character U+0009, which Windows does not allow in names'
  'trailing dot.|the name ends with a dot or a space, which Windows drops'
  'trailing space |the name ends with a dot or a space, which Windows drops'
  'CON|"CON" is a device name on Windows'
  'nul.txt|"nul" is a device name on Windows'
  'Com1.json|"Com1" is a device name on Windows'
  'LPT9.tar.gz|"LPT9" is a device name on Windows'
  'COM¹.txt|"COM¹" is a device name on Windows'
  'AUX .txt|"AUX" is a device name on Windows'
  'Ωmega.txt|the name holds "Ω" (U+03A9), which the installer cannot carry: its names are in Windows-1252'
  '日本語.txt|the name holds "日" (U+65E5), which the installer cannot carry: its names are in Windows-1252'
  $'cafe\xcc\x81.json|the name holds "\xcc\x81" (U+0301), which the installer cannot carry: its names are in Windows-1252'
  $'\xf0\x9f\x98\x80.txt|the name holds "\xf0\x9f\x98\x80" (U+1F600), which the installer cannot carry: its names are in Windows-1252'
  'LONGFI~1.TXT|a name of the 8.3 short-name form, which Windows may give data/flutter_assets/LongFileName.txt beside it: either name could then open the other'
  'LONGF~12.TXT|a name of the 8.3 short-name form, which Windows may give data/flutter_assets/LongFileName.txt beside it: either name could then open the other'
  'LO1A2B~1.TXT|a name of the 8.3 short-name form, which Windows may give data/flutter_assets/LongFileName.txt beside it: either name could then open the other'
  "$(printf 'r%.0s' {1..163}).txt|installed, its path would be 260 characters long under a user profile folder of 32 characters, beyond Windows' limit of 259"
)
for row in "${refused_names[@]}"; do
  echo "made-up asset" >"$assets/${row%%|*}"
done
echo "made-up asset" >"$assets/a|b.txt"
echo "made-up asset" >"$assets/LongFileName.txt"
mkdir "$assets/日本"
echo "made-up asset" >"$assets/日本/a.txt"
echo "made-up asset" >"$assets/"$'\xff'"latin1.txt"
echo "made-up asset" >"$assets/Same.txt"
echo "made-up asset" >"$assets/same.txt"

package "$work/refused-out" --flutter-build "$refused"
refused_status=$?
refused_in_time() {
  ((refused_status != 124 && refused_status != 137)) && return 0
  echo "the run did not end within $run_seconds s" >&2
  return 1
}
check "a FIFO and a link to /dev/zero hold nothing up" refused_in_time
check "a refused folder makes nothing" no_packages "$work/refused-out"
refused_status_is_1() {
  ((refused_status == 1)) && return 0
  echo "exit status $refused_status, expected 1" >&2
  cat "$work/refused-out.log" >&2
  return 1
}
check "a refused folder fails the run" refused_status_is_1
lines=(
  "data/flutter_assets/secret.txt: a link to $work/outside/secret.txt, outside the folder"
  "data/flutter_assets/outside folder: a link to ../../../outside/folder, outside the folder"
  "data/zero.bin: a link to /dev/zero, outside the folder"
  "outside_plugin.dll: a link to $work/outside/secret.txt, outside the folder"
  "data/flutter_assets/gone.txt: a link to does-not-exist, which does not exist"
  "data/flutter_assets/loop: a link to a folder that holds it"
  "data/flutter_assets/pipe.bin: a FIFO, not a regular file or folder"
  "data/flutter_assets/socket: a socket, not a regular file or folder"
  'data/flutter_assets/a|b.txt: the name holds "|", which Windows does not allow in names'
  "data/flutter_assets/�latin1.txt: the name is not valid UTF-8, so it has no Windows spelling"
  "data/flutter_assets/same.txt: Windows takes it for data/flutter_assets/Same.txt: names in one folder differ there only in case"
  'data/flutter_assets/日本: the name holds "日" (U+65E5), which the installer cannot carry: its names are in Windows-1252'
)
for row in "${refused_names[@]}"; do
  lines+=("data/flutter_assets/${row%%|*}: ${row#*|}")
done
for line in "${lines[@]}"; do
  check "refused: ${line%%: *}" has_line "$work/refused-out.log" "$line"
done
nothing_else_refused() {
  local count
  count="$(grep -c '^data/\|^[^ ]*\.dll: ' "$work/refused-out.log")"
  ((count == ${#lines[@]})) && return 0
  echo "$count refusals, expected ${#lines[@]}:" >&2
  cat "$work/refused-out.log" >&2
  return 1
}
check "nothing else is refused" nothing_else_refused

# --- A folder swapped for a link to elsewhere while a large file before it
# is copied: the link is refused, and nothing of elsewhere ships. The
# intake is stopped while the large file's copy is under way, the folder
# swapped, and the intake let go on.
raced="$work/raced"
cp -R "$work/release" "$raced"
head -c $((96 << 20)) /dev/zero >"$raced/data/flutter_assets/a-large.bin"
mkdir "$raced/data/flutter_assets/z-later"
echo "made-up asset" >"$raced/data/flutter_assets/z-later/notes.txt"
mkdir -p "$work/elsewhere"
echo "made-up secret of example.com, raced" >"$work/elsewhere/notes.txt"
rm -rf "$work/raced-out"
mkdir -p "$work/raced-out"
/usr/bin/timeout -k 5 "$run_seconds" /usr/bin/python3 - "$raced" \
  "$work/.raced-out.package-work." "$work/elsewhere" \
  >"$work/raced-swap.log" 2>&1 <<'PYTHON' &
import glob, os, signal, sys, time
raced, work_prefix, elsewhere = sys.argv[1:]
large = os.path.join(raced, "data/flutter_assets/a-large.bin")
folder = os.path.join(raced, "data/flutter_assets/z-later")
total = os.stat(large).st_size

def IntakePid():
    for entry in glob.glob("/proc/[0-9]*/cmdline"):
        try:
            words = open(entry, "rb").read().split(b"\0")
        except OSError:
            continue
        if any(w.endswith(b"scripts/bundle-intake") for w in words) and \
           os.fsencode(raced) in words:
            return int(entry.split("/")[2])
    return None

pid = None
while True:
    pid = pid or IntakePid()
    copies = glob.glob(work_prefix + "*/corvane/data/flutter_assets/a-large.bin")
    if pid and copies:
        break
    time.sleep(0.0005)
os.kill(pid, signal.SIGSTOP)
copied = os.stat(copies[0]).st_size
os.rename(folder, folder + ".aside")
os.symlink(elsewhere, folder)
os.kill(pid, signal.SIGCONT)
print(f"swapped with {copied} of {total} bytes copied")
sys.exit(0 if copied < total else 1)
PYTHON
swapper=$!
package "$work/raced-out" --flutter-build "$raced"
raced_status=$?
wait "$swapper"
swapper_status=$?
swapped_during_the_copy() {
  ((swapper_status == 0)) && return 0
  echo "the folder was not swapped during the copy (exit status $swapper_status):" >&2
  cat "$work/raced-swap.log" >&2
  return 1
}
check "the folder is swapped while the large file is copied" swapped_during_the_copy
raced_refused() {
  if ((raced_status != 1)); then
    echo "exit status $raced_status, expected 1" >&2
    cat "$work/raced-out.log" >&2
    return 1
  fi
  has_line "$work/raced-out.log" \
    "data/flutter_assets/z-later: a link to $work/elsewhere, outside the folder"
}
check "a folder swapped for a link during the copy is refused" raced_refused
check "a raced run makes nothing" no_packages "$work/raced-out"
# The zip's members are read unpacked: its deflated bytes would not show
# the text.
nothing_of_elsewhere() {
  local secret="made-up secret of example.com, raced"
  if grep -qaF "$secret" "$work/raced-out.log" ||
     /usr/bin/python3 - "$secret" "$work/raced-out" <<'PYTHON'; then
import pathlib, sys, zipfile
secret = sys.argv[1].encode()
for path in pathlib.Path(sys.argv[2]).rglob("*.zip"):
    with zipfile.ZipFile(path) as archive:
        for member in archive.namelist():
            if secret in archive.read(member):
                print(f"{path} ships {member} from elsewhere", file=sys.stderr)
                sys.exit(0)
sys.exit(1)
PYTHON
    echo "the raced run shipped or showed a file from elsewhere" >&2
    return 1
  fi
}
check "nothing of elsewhere ships" nothing_of_elsewhere
rm -f "$raced/data/flutter_assets/a-large.bin"

# --- The environment of every child of scripts/package. Wrappers on PATH
# record it (/proc/<pid>/environ of the wrapper, as its parent handed it on)
# and run the real command.
wrappers="$work/wrappers"
records="$work/environments"
mkdir -p "$wrappers" "$records"
# A wrapper also kills the run (KILL_PID) when its command line holds
# KILL_AT, for the killed runs below, and then runs on.
cat >"$wrappers/.wrapper" <<EOF
#!/bin/bash
command="\${0##*/}"
cp "/proc/\$\$/environ" "$records/\$command.\$\$"
if [[ -n "\${KILL_AT:-}" && "\$command \$*" == *"\$KILL_AT"* ]]; then
  kill -9 "\$KILL_PID"
fi
if [[ "\$command" == wixl && -n "\${WIXL_EXTRA_SOURCE:-}" ]]; then
  set -- "\$@" "\$WIXL_EXTRA_SOURCE"
fi
exec "\$(PATH="\${PATH#$wrappers:}" command -v "\$command")" "\$@"
EOF
chmod +x "$wrappers/.wrapper"
for command in cmake dpkg-query x86_64-w64-mingw32-objdump wixl msiinfo \
               osslsigncode timeout; do
  ln -s .wrapper "$wrappers/$command"
done

mkdir -p "$work/viapath"
# /usr/bin/timeout: the test's own, not a wrapped child.
PATH="$wrappers:$PATH" CORVANE_SIGN_PASSWORD="$password" /usr/bin/timeout -k 5 \
  "$run_seconds" "$root/scripts/package" --flutter-build "$taken" \
  --sign "$work/sign.pfx" --no-timestamp --output "$work/viapath" "$tree" \
  >"$work/viapath.log" 2>&1
viapath_status=$?
mkdir -p "$work/wrong"
PATH="$wrappers:$PATH" CORVANE_SIGN_PASSWORD="test-wrong-password-2" \
  /usr/bin/timeout -k 5 "$run_seconds" "$root/packaging/package.sh" "$tree" \
  "$work/wrong" --flutter-build "$taken" --sign "$work/sign.pfx" --no-timestamp \
  >"$work/wrong.log" 2>&1
wrong_status=$?

# wixl prints what it expanded when it fails: a made-up fragment that names
# the password's variable as a file makes it fail.
cat >"$work/leak.wxs" <<'EOF'
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Fragment>
    <DirectoryRef Id="INSTALLDIR">
      <Component Id="leak" Guid="{00000000-0000-4000-8000-000000000001}" Win64="yes">
        <File Id="leak" Name="leak.txt" Source="$(env.CORVANE_SIGN_PASSWORD)" />
      </Component>
    </DirectoryRef>
  </Fragment>
</Wix>
EOF
mkdir -p "$work/wixl-fails"
PATH="$wrappers:$PATH" CORVANE_SIGN_PASSWORD="$password" \
  WIXL_EXTRA_SOURCE="$work/leak.wxs" /usr/bin/timeout -k 5 "$run_seconds" \
  "$root/packaging/package.sh" "$tree" "$work/wixl-fails" \
  --flutter-build "$taken" --sign "$work/sign.pfx" --no-timestamp \
  >"$work/wixl-fails.log" 2>&1
wixl_status=$?

scripts_package_signs() {
  ((viapath_status == 0)) && [[ -f "$work/viapath/$name/$name.msi" ]] &&
    return 0
  echo "scripts/package: exit status $viapath_status" >&2
  cat "$work/viapath.log" >&2
  return 1
}
check "scripts/package signs with the password it took" scripts_package_signs
every_command_recorded() {
  local command ok=0 needed=(cmake dpkg-query wixl msiinfo osslsigncode timeout)
  # check-bundle reads the tables with objdump, when it does.
  if grep -q objdump "$root/scripts/check-bundle"; then
    needed+=(x86_64-w64-mingw32-objdump)
  fi
  for command in "${needed[@]}"; do
    compgen -G "$records/$command.*" >/dev/null ||
      { echo "$command never ran" >&2; ok=1; }
  done
  return "$ok"
}
check "the wrappers saw every child" every_command_recorded
no_child_has_the_password() {
  local ok=0
  if grep -laF -e "$password" -e "test-wrong-password-2" \
       -e CORVANE_SIGN_PASSWORD "$records"/*; then
    echo "those children had the password in their environment" >&2
    ok=1
  fi
  return "$ok"
}
check "no child has the password in its environment" no_child_has_the_password
wrong_password_fails_quietly() {
  ((wrong_status == 1)) || { echo "exit status $wrong_status" >&2; return 1; }
  no_password "$work/wrong.log" "$work/viapath.log"
}
check "osslsigncode's failure shows no password" wrong_password_fails_quietly
wixl_fails_quietly() {
  if ((wixl_status != 1)) ||
     ! grep -qF "making the installer failed" "$work/wixl-fails.log"; then
    echo "exit status $wixl_status" >&2
    cat "$work/wixl-fails.log" >&2
    return 1
  fi
  no_password "$work/wixl-fails.log"
}
check "wixl's failure shows no password" wixl_fails_quietly

# --- Killed runs. Each is killed (SIGKILL, as ctest ends a test) at one
# step, or after a delay; its children may finish on their own. The output
# folder then holds the earlier packages, unchanged, or new ones whole.
killed="$work/killed"
mkdir -p "$killed"
"$root/packaging/package.sh" "$tree" "$killed" >"$work/killed-first.log" 2>&1 ||
  { cat "$work/killed-first.log" >&2; exit 1; }
earlier_sums() { (cd "$killed" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
earlier="$(earlier_sums)"
# children_gone <marker>: waits for the killed run's children, which carry
# the marker in their environment.
children_gone() {
  local deadline=$((SECONDS + run_seconds))
  while grep -qsaxF "PACKAGE_TEST_RUN=$1" --null-data /proc/[0-9]*/environ; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}
# whole <folder>: the output folder holds one package folder, the earlier
# one as it was or a new complete one.
whole() {
  local entries
  entries="$(ls -A "$killed")"
  if [[ "$entries" != "$name" ]]; then
    echo "the output folder holds: $entries" >&2
    return 1
  fi
  [[ "$(earlier_sums)" == "$earlier" ]] && return 0
  entries="$(ls -A "$killed/$name")"
  if [[ "$entries" != "$(printf '%s\n' SHA256SUMS check-bundle.json \
                           "$name-symbols.zip" "$name.msi" "$name.zip")" ]]; then
    echo "the package folder holds: $entries" >&2
    return 1
  fi
  /usr/bin/python3 "$root/scripts/compare-packages" \
    "$killed/$name/$name.msi" "$killed/$name/$name.zip" &&
    earlier="$(earlier_sums)"
}
killed_run() {  # killed_run <KILL_AT pattern or "">  <delay seconds>
  local marker="killed-$RANDOM-$RANDOM"
  PATH="$wrappers:$PATH" KILL_AT="$1" PACKAGE_TEST_RUN="$marker" \
    bash -c 'export KILL_PID=$$; exec "$@"' - "$root/packaging/package.sh" \
    "$tree" "$killed" >>"$work/killed.log" 2>&1 &
  local pid=$!
  if [[ -z "$1" ]]; then
    sleep "$2"
    kill -9 "$pid" 2>/dev/null
  fi
  wait "$pid" 2>/dev/null
  children_gone "$marker" || { echo "its children still run" >&2; return 1; }
  whole
}
for point in bundle-intake check-bundle wixl make_zip.py symbols-archive \
             compare-packages msiinfo replace-folder; do
  check "a run killed at $point leaves a whole package" killed_run "$point" 0
done
for delay in 0.1 0.4 0.8 1.2 1.6 2.0; do
  check "a run killed after $delay s leaves a whole package" killed_run "" "$delay"
done
no_work_left() {
  "$root/packaging/package.sh" "$tree" "$killed" >>"$work/killed.log" 2>&1 ||
    return 1
  local left
  left="$(find "$work" -maxdepth 1 -name '.killed.package-work.*')"
  [[ -z "$left" ]] && return 0
  echo "left behind: $left" >&2
  return 1
}
check "the next run removes the work folders of killed runs" no_work_left
# A run that fails keeps what was published before it.
failed_run_keeps_the_earlier() {
  earlier="$(earlier_sums)"
  "$root/packaging/package.sh" "$tree" "$killed" --flutter-build "$refused" \
    >>"$work/killed.log" 2>&1
  local status=$?
  ((status == 1)) || { echo "exit status $status, expected 1" >&2; return 1; }
  [[ "$(earlier_sums)" == "$earlier" ]] && return 0
  echo "the earlier packages changed:" >&2
  ls -lR "$killed" >&2
  return 1
}
check "a failed run leaves the earlier packages as they were" \
  failed_run_keeps_the_earlier

if report package_intake_test; then
  rm -rf "$work"
else
  echo "package_intake_test: its files are kept in $work" >&2
  exit 1
fi
