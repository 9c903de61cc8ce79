#!/usr/bin/env bash
# packaging/make_msi.sh <bundle> <version> <icon> <output.msi>
# Makes the installer of a bundle: the WiX fragment listing every file and
# folder of the bundle (scripts/bundle-wxs) and the one registering its link
# schemes and file types (scripts/launch-wxs), then the MSI from corvane.wxs
# with wixl, and the code page and the shortcut's user model id with
# msibuild. The output is replaced only once wixl has succeeded. wixl finds
# files only relative to its working directory, so it runs in a private work
# folder beside the output, with relative paths. Dollar is the variable that
# bundle-wxs writes for each "$" of a name, which wixl's preprocessor would
# otherwise take for its own. Used by the build's package targets and by
# scripts/package.
#
# The same bundle, version and installer source give the same bytes, made
# anywhere at any time. wixl would stamp in the moment and random codes, so:
#   - it packs a copy of the bundle whose files and folders all carry the
#     time SOURCE_DATE_EPOCH (1980-01-01 when unset): the cabinet keeps it;
#   - the product code and the package code are name-based GUIDs of a
#     digest of everything that goes in (so a package with other contents
#     gets other codes, as Windows Installer needs);
#   - msi_summary.py then sets the package code and the summary's times.
#
# wixl leaves the database code page neutral, which Windows Installer reads
# in the user's own ANSI code page: a name beyond ASCII would then install
# as other letters on, say, a Greek or Japanese system. The code page is set
# to the one wixl writes the strings in, Windows-1252 (scripts/bundle-intake
# refuses names beyond it).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if (($# != 4)); then
  echo "usage: packaging/make_msi.sh <bundle> <version> <icon> <output.msi>" >&2
  exit 2
fi
bundle="$(realpath -e "$1")"
version="$2"
icon="$(realpath -e "$3")"
output="$(realpath -m "$4")"
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-315532800}"

# guid <kind> <digest>: a GUID in braces, in capitals, from a SHA-256 of
# both, with the bits of a name-based GUID (version 5, RFC 4122 variant).
guid() {
  local h
  h="$(printf 'corvane %s %s' "$1" "$2" | sha256sum)"
  printf '{%s-%s-5%s-%x%s-%s}' "${h:0:8}" "${h:8:4}" "${h:13:3}" \
    $(((0x${h:16:1} & 3) | 8)) "${h:17:3}" "${h:20:12}" | tr a-f A-F
}

work="$(mktemp -d "$(dirname "$output")/.msi.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp -R "$bundle" "$work/bundle"
find "$work/bundle" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
cp "$icon" "$work/app_icon.ico"
/usr/bin/python3 "$here/../scripts/bundle-wxs" "$work/bundle" "$work" \
  "$work/files.wxs"
# The link schemes and file types of corvane.exe's launch settings, and the
# shortcut's user model id, which wixl cannot write (msibuild adds it below).
/usr/bin/python3 "$here/../scripts/launch-wxs" "$work/bundle" \
  "$work/launch.wxs" "$work/MsiShortcutProperty.idt"
# Names and contents, in byte order of the names; names are NUL-ended, so
# that no name can pass for another.
digest="$(cd "$work" && {
  printf '%s\0' "$version"
  sha256sum app_icon.ico "$here/corvane.wxs" files.wxs launch.wxs \
    MsiShortcutProperty.idt | cut -d' ' -f1
  find bundle -type f -print0 | LC_ALL=C sort -z |
    while IFS= read -r -d '' file; do
      printf '%s\0' "$file"
      sha256sum <"$file" | cut -d' ' -f1
    done
} | sha256sum | cut -d' ' -f1)"
# The version as text that sorts as the version does (corvane.wxs).
IFS=. read -r v_major v_minor v_patch v_build <<<"$version"
version_key="$(printf 'v%03d%03d%05d%05d' "$((10#$v_major))" "$((10#$v_minor))" \
  "$((10#$v_patch))" "$((10#$v_build))")"
(cd "$work" && wixl -a x64 -D Version="$version" -D 'Dollar=$' \
  -D VersionKey="$version_key" \
  -D IconFile=app_icon.ico -D ProductCode="$(guid product "$digest")" \
  -o package.msi "$here/corvane.wxs" files.wxs launch.wxs)
printf '\r\n\r\n1252\t_ForceCodepage\r\n' >"$work/_ForceCodepage.idt"
(cd "$work" && msibuild package.msi -i _ForceCodepage.idt)
(cd "$work" && msibuild package.msi -i MsiShortcutProperty.idt)
/usr/bin/python3 "$here/msi_summary.py" "$work/package.msi" \
  "$(guid package "$digest")"
mv -f "$work/package.msi" "$output"
