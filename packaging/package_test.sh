#!/usr/bin/env bash
# packaging/package_test.sh <windows-tree> <installer_test.exe> <icon>
# The packaging steps of scripts/package (packaging/package.sh) on a built
# tree:
#   - the stand-in bundle packages;
#   - a fake Flutter build packages, signed with a throw-away certificate
#     made here: the packages hold corvane.exe and exactly the build's DLLs
#     and data/ (with names holding "$" and Western European letters), corvane.exe and the MSI verify with osslsigncode, the
#     password shows in no output, and the MSI installs under Wine, puts the
#     signed corvane.exe and the build's files in place, and that
#     corvane.exe starts and closes after its first frame (the installer
#     test's program, run by installer_test.sh, without its upgrade step);
#   - signing without the password, or with a wrong one, makes nothing;
#   - packaging the same bundle twice, from two paths a few seconds apart,
#     gives the same MSI, zip and SHA256SUMS, and the sums hold.
# Works in a fresh temporary folder, removed when every case passed.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tree="$(cd "$1" && pwd)"
installer_test_exe="$2"
icon="$3"
source "$root/packaging/fake_flutter_build_for_test.sh"

# The packages' time is the commit's (package.sh reads it unless it is
# given); given once here, a commit made while the test runs does not make
# its packages differ.
if [[ -z "${SOURCE_DATE_EPOCH-}" ]]; then
  SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct 2>/dev/null)"
fi
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-315532800}"
work="$(mktemp -d "${TMPDIR:-/tmp}/corvane-package-test.XXXXXX")"
make_fake_flutter_build "$tree" "$work/release" || exit 1
# Names with a "$" alone, doubled, last and before other characters than
# "(", which wixl's preprocessor would read, and letters of Windows-1252
# beyond ASCII: the MSI must install them as the zip holds them.
for asset in 'price $5.txt' 'a$b.txt' '$' '$$' 'cost$' 'Œuvre €5 é.txt'; do
  echo "made-up asset $asset" >"$work/release/data/flutter_assets/$asset" ||
    exit 1
done
name="$(sed -n 's/^name=//p' "$tree/packaging/package-settings.txt")"

# package <out> [options...]: runs the packaging steps into a fresh <out>,
# with their output in <out>.log.
package() {
  local out="$1"
  shift
  rm -rf "$out"
  mkdir -p "$out"
  "$root/packaging/package.sh" "$tree" "$out" "$@" >"$out.log" 2>&1
}

made() {  # made <out>: the five files, in their folder, and their paths printed last
  local expected
  expected="$(printf '%s\n' "$1/$name/check-bundle.json" "$1/$name/$name.msi" \
              "$1/$name/$name.zip" "$1/$name/$name-symbols.zip" "$1/$name/SHA256SUMS")"
  if [[ -f "$1/$name/$name.msi" && -f "$1/$name/$name.zip" &&
        -f "$1/$name/$name-symbols.zip" && -f "$1/$name/SHA256SUMS" &&
        -f "$1/$name/check-bundle.json" ]] &&
     [[ "$(tail -5 "$1.log")" == "$expected" ]] &&
     (($(grep -c "^$1/" "$1.log") == 5)); then
    return 0
  fi
  echo "--- $1.log:" >&2
  cat "$1.log" >&2
  return 1
}

# --- The stand-in bundle.
check "the stand-in bundle packages" package "$work/standin"
check "the stand-in bundle's packages are made" made "$work/standin"

# symbols_match <out> <images...>: the symbols archive of <out> holds, for
# each of these images of its zip's bundle, an image with the same build id
# and its DWARF, under <name>/<build id>/<name>, and nothing else.
symbols_match() {
  local out="$1/$name" unpacked_here="$work/symbols-check"
  shift
  rm -rf "$unpacked_here" && mkdir -p "$unpacked_here" &&
    (cd "$unpacked_here" && cmake -E tar xf "$out/$name.zip") || return 1
  /usr/bin/python3 - "$root/scripts/lib" "$out/$name-symbols.zip" \
    "$unpacked_here/corvane" "$@" <<'PYTHON'
import pathlib, subprocess, sys, tempfile, zipfile
sys.path.insert(0, sys.argv[1])
from build_id import archive_member, read_image
archive, bundle, images = sys.argv[2], pathlib.Path(sys.argv[3]), sys.argv[4:]
expected = {archive_member(pathlib.Path(i).name, read_image(bundle / i)[0])
            for i in images}
with zipfile.ZipFile(archive) as symbols, tempfile.TemporaryDirectory() as t:
    members = set(symbols.namelist())
    failed = members != expected
    if failed:
        print("expected", sorted(expected), "found", sorted(members))
    for member in members & expected:
        path = symbols.extract(member, t)
        # objdump reads the long section names from the string table.
        sections = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", path],
                                  capture_output=True, text=True).stdout
        if " .debug_info " not in sections:
            print(member, "has no DWARF")
            failed = True
sys.exit(1 if failed else 0)
PYTHON
}
standin_images=(corvane.exe corvane_crash_handler.exe flutter_windows.dll data/app.so)
for plugin in "$tree"/bundle/*_plugin.dll; do
  standin_images+=("${plugin##*/}")
done
check "the stand-in bundle's symbols are its images' by build id" \
  symbols_match "$work/standin" "${standin_images[@]}"

# --- The fake Flutter build, signed.
password="test-sign-password-1"
export TEST_SIGN_PASSWORD="$password"
if ! openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" \
       -out "$work/cert.pem" -days 2 -subj "/CN=corvane test signing" \
       >"$work/openssl.log" 2>&1 ||
   ! openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" \
       -out "$work/sign.pfx" -passout env:TEST_SIGN_PASSWORD \
       >>"$work/openssl.log" 2>&1; then
  cat "$work/openssl.log" >&2
  exit 1
fi
unset TEST_SIGN_PASSWORD

signed="$work/signed"
CORVANE_SIGN_PASSWORD="$password" check "the fake Flutter build packages signed" \
  package "$signed" --flutter-build "$work/release" --sign "$work/sign.pfx" \
  --no-timestamp
check "the signed packages are made" made "$signed"
no_password() {  # no_password <file>
  if ! grep -qF -- "$password" "$1"; then return 0; fi
  echo "$1 shows the password" >&2
  return 1
}
check "packaging shows no password" no_password "$signed.log"

unpacked="$work/unpacked"
mkdir -p "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$signed/$name/$name.zip") || exit 1
bundle="$unpacked/corvane"

# The bundle is corvane.exe, its crash handler, the tree's update settings
# and their crash report settings plus the build's DLLs and data/,
# unchanged: none of the stand-ins of the tree, no runner executable, no
# symbols.
same_files() {
  local expected actual file ok=0
  expected="$( (cd "$work/release" && find . -type f \( -iname '*.dll' -o -path './data/*' \)
                echo ./corvane.exe; echo ./corvane_crash_handler.exe
                echo ./update-settings.txt; echo ./crash_reports.txt) | sort)"
  cmp -s "$tree/update-settings.txt" "$bundle/update-settings.txt" || {
    echo "update-settings.txt is not the tree's" >&2
    ok=1
  }
  actual="$(cd "$bundle" && find . -type f | sort)"
  if [[ "$actual" != "$expected" ]]; then
    diff <(echo "$expected") <(echo "$actual") >&2
    return 1
  fi
  while IFS= read -r file; do
    [[ "$file" == ./corvane*.exe || "$file" == ./update-settings.txt ||
       "$file" == ./crash_reports.txt ]] && continue
    cmp -s "$work/release/$file" "$bundle/$file" || {
      echo "$file differs from the build's" >&2
      ok=1
    }
  done <<<"$expected"
  return "$ok"
}
check "the zip holds corvane.exe and the build's DLLs and data" same_files
# every_image_kept <out>: the symbols archive of <out> holds every PE image
# of its zip's bundle under its key: corvane.exe and its crash handler as
# the tree's copies (with their DWARF), the Flutter build's images as the
# bundle has them; and nothing else (the build's example_app.pdb is no PDB of an image).
every_image_kept() {
  local out="$1/$name"
  /usr/bin/python3 - "$root/scripts/lib" "$out/$name-symbols.zip" \
    "$bundle" "$(sed -n 's/^exe=//p' "$tree/packaging/package-settings.txt")" \
    "$(sed -n 's/^handler=//p' "$tree/packaging/package-settings.txt")" \
    <<'PYTHON'
import pathlib, sys, zipfile
sys.path.insert(0, sys.argv[1])
from build_id import archive_member, image_info
archive, bundle = sys.argv[2], pathlib.Path(sys.argv[3])
tree_copies = {"corvane.exe": pathlib.Path(sys.argv[4]),
               "corvane_crash_handler.exe": pathlib.Path(sys.argv[5])}
expected = {}
for path in sorted(bundle.rglob("*")):
    image = image_info(path) if path.is_file() else None
    if image:
        expected[archive_member(path.name, image.key)] = (
            tree_copies.get(path.name, path))
with zipfile.ZipFile(archive) as symbols:
    members = set(symbols.namelist())
    failed = members != set(expected)
    if failed:
        print("expected", sorted(expected), "found", sorted(members))
    for member in members & set(expected):
        if symbols.read(member) != expected[member].read_bytes():
            print(member, "differs from", expected[member])
            failed = True
sys.exit(1 if failed else 0)
PYTHON
}
check "a Flutter build's symbols are every image of its bundle" \
  every_image_kept "$signed"

verifies() {  # verifies <file>
  if osslsigncode verify -CAfile "$work/cert.pem" -in "$1" \
       >"$work/verify.log" 2>&1; then
    return 0
  fi
  cat "$work/verify.log" >&2
  return 1
}
check "corvane.exe's signature verifies" verifies "$bundle/corvane.exe"
check "the crash handler's signature verifies" \
  verifies "$bundle/corvane_crash_handler.exe"
check "the MSI's signature verifies" verifies "$signed/$name/$name.msi"

# Installs the signed MSI in a fresh prefix, compares the installed files
# with the zip's (so corvane.exe went into the MSI signed), starts the
# installed corvane.exe and removes it again. The upgrade and downgrade
# steps need a newer build: the package stands in for both.
installs() {
  "$root/packaging/installer_test.sh" "$tree" "$installer_test_exe" \
    "--older-msi=$signed/$name/$name.msi" "--older-bundle=$bundle" \
    "--newer-msi=$signed/$name/$name.msi" "--newer-bundle=$bundle" \
    "--icon=$icon" \
    --gtest_filter=-InstallerTest.NewerBuildReplacesTheOlderInPlace:InstallerTest.OlderBuildOverTheNewerIsRefusedAndChangesNothing \
    >"$work/install.log" 2>&1
  local status=$? step
  # The steps that matter here ran, and passed.
  for step in SilentInstallPutsEveryBundleFileIntoTheProgramsFolder \
              InstalledProgramStartsAndClosesAfterItsFirstFrame; do
    grep -qF "[       OK ] InstallerTest.$step " "$work/install.log" ||
      status=1
  done
  if ((status == 0)); then return 0; fi
  cat "$work/install.log" >&2
  return 1
}
check "the signed MSI installs and its corvane.exe starts under Wine" installs

# --- Signing that cannot be done makes nothing.
refused() {  # refused <expected status> <out>
  local status=0
  package "$2" --flutter-build "$work/release" --sign "$work/sign.pfx" \
    --no-timestamp || status=$?
  if ((status != $1)); then
    echo "exit status $status, expected $1" >&2
    cat "$2.log" >&2
    return 1
  fi
  no_packages "$2" && no_password "$2.log"
}
refused_without_password() {
  (
    unset CORVANE_SIGN_PASSWORD
    refused 2 "$work/unset"
  )
}
check "signing without a password makes nothing" refused_without_password
CORVANE_SIGN_PASSWORD="test-wrong-password-1" \
  check "signing with a wrong password makes nothing" refused 1 "$work/wrong"

# --- The same bundle, from another path and later, gives the same bytes.
# The copy's files are newer, and the run's time differs by seconds.
same_packages() {  # same_packages <out> <other out>
  local file ok=0
  for file in "$name.msi" "$name.zip" SHA256SUMS; do
    cmp "$1/$name/$file" "$2/$name/$file" >&2 || ok=1
  done
  (cd "$1/$name" && sha256sum --quiet -c SHA256SUMS) || ok=1
  return "$ok"
}
mkdir -p "$work/elsewhere/later"
check "the fake Flutter build packages unsigned" \
  package "$work/first" --flutter-build "$work/release"
sleep 2
cp -R "$work/release" "$work/elsewhere/later/release"
check "its copy at another path packages unsigned" \
  package "$work/elsewhere/later/second" \
  --flutter-build "$work/elsewhere/later/release"
check "both give the same MSI, zip and SHA256SUMS" \
  same_packages "$work/first" "$work/elsewhere/later/second"
check "the stand-in bundle packages again" package "$work/standin-again"
check "the stand-in bundle gives the same packages again" \
  same_packages "$work/standin" "$work/standin-again"

if report package_test; then
  rm -rf "$work"
else
  echo "package_test: its files are kept in $work" >&2
  exit 1
fi
