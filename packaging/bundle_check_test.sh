#!/usr/bin/env bash
# packaging/bundle_check_test.sh <windows-tree>
# scripts/check-bundle passes the stand-in bundle and a bundle whose plugin
# has an MSVC build's import table with the MSVC runtime beside it, and each
# fault of a fake Flutter build is named on its own line and stops
# packaging/package.sh before it makes an MSI or a zip. For each check of
# runtime versions, delay-loaded DLLs, hardening and files that only look
# like images, a bundle with an image made here that fails it is named, and
# one with an image that passes it passes; the notes (debug information,
# DLLs that some editions of Windows lack) go to standard error and fail
# nothing; --json lists the same findings. Works in a fresh temporary
# folder, removed when every case passed. Tables beyond pefile's default
# limits (8 192 imported names before a missing DLL, a DLL with 8 200
# exports), a header with 5 data directories, and malformed images (one
# line each, no traceback) are checked on check-bundle itself.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tree="$(cd "$1" && pwd)"
source "$root/packaging/fake_flutter_build_for_test.sh"

work="$(mktemp -d "${TMPDIR:-/tmp}/corvane-bundle-check-test.XXXXXX")"
make_fake_flutter_build "$tree" "$work/release" || exit 1
fake_build="$root/packaging/fake_build"

# Builds <dll> from C sources with the given mingw-w64 compiler.
build_dll() {  # build_dll <compiler> <dll> <sources and flags...>
  local compiler="$1" dll="$2"
  shift 2
  "$compiler" -shared -O1 -s -o "$dll" "$@"
}

# A plugin library with an MSVC build's imports, and the MSVC runtime DLLs
# it needs, each made from a .def file.
msvc="$work/msvc"
mkdir -p "$msvc"
def() {  # def <file> <library> <export lines...>
  local file="$1" library="$2"
  shift 2
  printf 'LIBRARY %s\nEXPORTS\n' "$library" >"$file"
  printf '  %s\n' "$@" >>"$file"
}
def "$msvc/vcruntime_imports.def" VCRUNTIME140.dll \
  "StdTypeInfoDestroyList == __std_type_info_destroy_list"
def "$msvc/msvcp_imports.def" MSVCP140.dll \
  "XlengthError == ?_Xlength_error@std@@YAXPEBD@Z"
def "$msvc/ucrt_imports.def" api-ms-win-crt-runtime-l1-1-0.dll \
  "CrtInittermE == _initterm_e"
def "$msvc/kernel32_imports.def" kernel32.dll "LowerCaseSleep == Sleep"
def "$msvc/helper_imports.def" EXAMPLE_PLUGIN_HELPER.DLL \
  ExamplePluginHelperAnswer
import_libraries=()
for file in "$msvc"/*_imports.def; do
  x86_64-w64-mingw32-dlltool -d "$file" -l "${file%.def}.a" || exit 1
  import_libraries+=("${file%.def}.a")
done
build_dll x86_64-w64-mingw32-gcc "$msvc/share_plus_plugin.dll" \
  "$fake_build/msvc_style_plugin.c" "${import_libraries[@]}" || exit 1
def "$msvc/vcruntime140.def" vcruntime140.dll \
  "__std_type_info_destroy_list = StdTypeInfoDestroyListImpl"
def "$msvc/msvcp140.def" msvcp140.dll \
  "?_Xlength_error@std@@YAXPEBD@Z = XlengthErrorImpl"
for runtime in vcruntime140 msvcp140; do
  build_dll x86_64-w64-mingw32-gcc "$msvc/$runtime.dll" \
    "$fake_build/fake_msvc_runtime.c" "$msvc/$runtime.def" || exit 1
done
# The same plugin library built for 32-bit Windows.
build_dll i686-w64-mingw32-gcc "$work/printing_plugin_x86.dll" \
  "$fake_build/printing_plugin_x86.c" || exit 1

# --- Images for the checks of runtime versions, delay-loaded DLLs,
# hardening and files that only look like images.
probe="$fake_build/check_probe_plugin.c"
probe_dll() {  # probe_dll <dll> <registration function> <flags...>
  local dll="$1" register="$2"
  shift 2
  build_dll x86_64-w64-mingw32-gcc "$dll" -DREGISTER="$register" "$probe" "$@"
}
# Edits a copy of a built image with pefile, for header fields that
# mingw-w64's toolchain cannot write.
pe_edit() {  # pe_edit <field> <in> <out> <values...>
  /usr/bin/python3 - "$@" <<'EOF'
import re, sys
import pefile

field, source, target, *values = sys.argv[1:]
pe = pefile.PE(source)
header = pe.OPTIONAL_HEADER
if field == "linker-version":
    header.MajorLinkerVersion, header.MinorLinkerVersion = map(int, values)
elif field == "delay-import-directory":
    # GNU ld 2.40 links dlltool's delay-load descriptors but leaves the
    # header's delay-import directory empty, which MSVC's linker fills:
    # point it at the one descriptor, found in the link map.
    link_map, symbol = values
    address = re.search(r"(0x[0-9a-f]+) +%s\n" % re.escape(symbol),
                        open(link_map).read())
    directory = header.DATA_DIRECTORY[13]
    directory.VirtualAddress = int(address.group(1), 16) - header.ImageBase
    directory.Size = 32
elif field == "no-relocations":
    # ld keeps a DLL's relocations whatever its flags; MSVC's /FIXED
    # drops them and marks the image so.
    header.DATA_DIRECTORY[5].VirtualAddress = 0
    header.DATA_DIRECTORY[5].Size = 0
    pe.FILE_HEADER.Characteristics |= 0x0001
pe.write(target)
EOF
}

# The MSVC runtime with a version resource, and the MSVC-style plugin as
# the toolset 14.40 (Visual Studio 2022 17.10) would have linked it.
runtime_with_version() {  # runtime_with_version <runtime> <version, commas>
  local dll="$msvc/with_version/$2/$1.dll"
  mkdir -p "${dll%/*}" &&
    x86_64-w64-mingw32-windres "-DFILE_VERSION=$2" \
      -i "$fake_build/runtime_version.rc" -o "${dll%.dll}.o" &&
    build_dll x86_64-w64-mingw32-gcc "$dll" "$fake_build/fake_msvc_runtime.c" \
      "$msvc/$1.def" "${dll%.dll}.o"
}
for runtime in vcruntime140 msvcp140; do
  runtime_with_version "$runtime" 14,29,30139,0 || exit 1
  runtime_with_version "$runtime" 14,40,33810,0 || exit 1
done
runtime_1429="$msvc/with_version/14,29,30139,0"
runtime_1440="$msvc/with_version/14,40,33810,0"
mkdir -p "$msvc/toolset_14.40" &&
  pe_edit linker-version "$msvc/share_plus_plugin.dll" \
    "$msvc/toolset_14.40/share_plus_plugin.dll" 14 40 || exit 1

# A plugin (geolocator's) that delay-loads a helper DLL, through an import library made by
# dlltool, and the helper, which imports the fake build's helper at load
# time.
delay="$work/delay"
mkdir -p "$delay"
def "$delay/delay_helper.def" example_delay_helper.dll ExampleDelayHelperAnswer
# dlltool names the descriptor after the library's path as given.
(cd "$delay" && x86_64-w64-mingw32-dlltool -d delay_helper.def \
  -y delay_helper.a) || exit 1
probe_dll "$delay/linked.dll" GeolocatorWindowsRegisterWithRegistrar \
  -DUSE=ExampleDelayHelperAnswer "$delay/delay_helper.a" \
  "-Wl,-Map=$delay/linked.map" || exit 1
pe_edit delay-import-directory "$delay/linked.dll" \
  "$delay/geolocator_windows_plugin.dll" \
  "$delay/linked.map" __DELAY_IMPORT_DESCRIPTOR_delay_helper_a || exit 1
probe_dll "$delay/example_delay_helper.dll" ExampleDelayHelperAnswer \
  -DUSE=ExamplePluginHelperAnswer "$msvc/helper_imports.a" || exit 1

# printing_plugin.dll linked with and without each hardening, with a
# writable and executable section, and with debug information.
hardening="$work/hardening"
mkdir -p "$hardening"/{default,dynamicbase,high-entropy-va,nxcompat,relocations,wx,debug}
printing_plugin_as() {  # printing_plugin_as <folder> <flags...>
  local folder="$1"
  shift
  probe_dll "$hardening/$folder/printing_plugin.dll" \
    PrintingPluginRegisterWithRegistrar "$@"
}
printing_plugin_as default || exit 1
for flag in dynamicbase high-entropy-va nxcompat; do
  printing_plugin_as "$flag" "-Wl,--disable-$flag" || exit 1
done
pe_edit no-relocations "$hardening/default/printing_plugin.dll" \
  "$hardening/relocations/printing_plugin.dll" || exit 1
printing_plugin_as wx -DWRITABLE_CODE || exit 1
x86_64-w64-mingw32-gcc -shared -O1 -g -o "$hardening/debug/printing_plugin.dll" \
  -DREGISTER=PrintingPluginRegisterWithRegistrar "$probe" || exit 1

# audioplayers_windows_plugin.dll importing Media Foundation at load time
# (mingw-w64's import library, as MSVC's, names it MFPlat.DLL), and
# delay-loading it, as a plugin does that starts without it.
media="$work/media"
mkdir -p "$media/delayed"
probe_dll "$media/audioplayers_windows_plugin.dll" \
  AudioplayersWindowsPluginRegisterWithRegistrar -DUSE=MFStartup -lmfplat ||
  exit 1
def "$media/mfplat.def" MFPlat.DLL MFStartup
(cd "$media" && x86_64-w64-mingw32-dlltool -d mfplat.def -y mfplat.a) || exit 1
probe_dll "$media/linked.dll" AudioplayersWindowsPluginRegisterWithRegistrar \
  -DUSE=MFStartup "$media/mfplat.a" "-Wl,-Map=$media/linked.map" || exit 1
pe_edit delay-import-directory "$media/linked.dll" \
  "$media/delayed/audioplayers_windows_plugin.dll" "$media/linked.map" \
  __DELAY_IMPORT_DESCRIPTOR_mfplat_a || exit 1

# Tables larger than pefile reads by default (8 192 names): a DLL that
# exports 8 200 names, printing_plugin.dll importing them all and then a
# name of a DLL that the bundle lacks, and one importing only the last
# export. And printing_plugin.dll with a header that declares only 5 data
# directories, none for relocations (Windows reads only those declared).
large="$work/large"
mkdir -p "$large/all" "$large/last" "$large/few-directories"
/usr/bin/python3 - "$large" <<'EOF' || exit 1
import sys

folder, count = sys.argv[1], 8200
names = ["ExampleManyExport%04d" % i for i in range(count)]
with open(folder + "/many_exports.def", "w") as out:
    out.write("LIBRARY example_many_exports.dll\nEXPORTS\n")
    out.writelines("  %s = ExampleManyExportsAnswer\n" % n for n in names)
with open(folder + "/many_imports.def", "w") as out:
    out.write("LIBRARY example_many_exports.dll\nEXPORTS\n")
    out.writelines("  %s\n" % n for n in names)
with open(folder + "/missing.def", "w") as out:
    out.write("LIBRARY example_missing_helper.dll\nEXPORTS\n"
              "  ExampleMissingHelperAnswer\n")
with open(folder + "/all_imports.c", "w") as out:
    out.writelines("int %s(void);\n" % n for n in names)
    out.write("int ExampleMissingHelperAnswer(void);\n"
              "__attribute__((used)) int (*const example_imports[])(void) = {\n")
    out.writelines("  %s,\n" % n for n in names)
    out.write("  ExampleMissingHelperAnswer,\n};\n")
with open(folder + "/last_import.c", "w") as out:
    out.write("int %s(void);\n__attribute__((used)) int (*const "
              "example_imports[])(void) = {%s};\n" % (names[-1], names[-1]))
EOF
printf 'int ExampleManyExportsAnswer(void) { return 42; }\n' \
  >"$large/many_exports.c"
for library in many_imports missing; do
  x86_64-w64-mingw32-dlltool -d "$large/$library.def" \
    -l "$large/$library.a" || exit 1
done
build_dll x86_64-w64-mingw32-gcc "$large/example_many_exports.dll" \
  "$large/many_exports.c" "$large/many_exports.def" || exit 1
# The import library of the 8 200 names comes first: its descriptor is
# the first of the import directory, the missing DLL's after it.
probe_dll "$large/all/printing_plugin.dll" PrintingPluginRegisterWithRegistrar \
  "$large/all_imports.c" "$large/many_imports.a" "$large/missing.a" || exit 1
probe_dll "$large/last/printing_plugin.dll" \
  PrintingPluginRegisterWithRegistrar "$large/last_import.c" \
  "$large/many_imports.a" || exit 1
/usr/bin/python3 - "$hardening/default/printing_plugin.dll" \
  "$large/few-directories/printing_plugin.dll" <<'EOF' || exit 1
import sys
import pefile

pe = pefile.PE(sys.argv[1])
pe.OPTIONAL_HEADER.NumberOfRvaAndSizes = 5
pe.write(sys.argv[2])
EOF

# A bundle laid out from the fake build as packaging does it.
bundle_of_release() {  # bundle_of_release <bundle>
  mkdir -p "$1" && cp "$work/release"/*.dll "$1/" &&
    cp -R "$work/release/data" "$1/data" &&
    cp "$tree/bundle/corvane.exe" "$1/corvane.exe"
}

# --- Bundles that pass: nothing on standard output, exit status 0.
passes() {  # passes <bundle>
  "$root/scripts/check-bundle" "$1" >"$work/passes.out" 2>"$work/passes.err"
  local status=$?
  if ((status == 0)) && [[ ! -s "$work/passes.out" ]]; then return 0; fi
  echo "check-bundle $1: exit status $status" >&2
  cat "$work/passes.out" "$work/passes.err" >&2
  return 1
}
check "the stand-in bundle passes" passes "$tree/bundle"
bundle_of_release "$work/plain" || exit 1
check "the fake Flutter build's bundle passes" passes "$work/plain"
bundle_of_release "$work/msvc-bundle" || exit 1
cp "$msvc/share_plus_plugin.dll" "$msvc/vcruntime140.dll" \
  "$msvc/msvcp140.dll" "$work/msvc-bundle/" || exit 1
check "a plugin with an MSVC build's imports passes with the MSVC runtime beside it" \
  passes "$work/msvc-bundle"
# A DLL may have no entry point (a linker's /NOENTRY, a resource-only DLL):
# its AddressOfEntryPoint is 0, which pefile warns lies outside every
# section. That is no fault of a DLL's.
bundle_of_release "$work/no-entry" || exit 1
/usr/bin/python3 - "$work/no-entry/share_plus_plugin.dll" <<'EOF_PE' || exit 1
import sys
import pefile

pe = pefile.PE(sys.argv[1])
pe.OPTIONAL_HEADER.AddressOfEntryPoint = 0
pe.write(sys.argv[1] + ".new")
EOF_PE
mv "$work/no-entry/share_plus_plugin.dll.new" \
  "$work/no-entry/share_plus_plugin.dll" || exit 1
check "a DLL without an entry point passes" passes "$work/no-entry"

# --- Faults: each changes a fresh copy of the fake build; packaging it
# fails with status 1, names the fault on a line of its own, and makes
# neither an MSI nor a zip.
fault_missing_plugin() { rm "$1/url_launcher_windows_plugin.dll"; }
fault_plugin_without_registration() {
  cp "$1/share_plus_plugin.dll" "$1/webview_windows_plugin.dll"
}
fault_engine_is_another_dll() {
  cp "$1/example_plugin_helper.dll" "$1/flutter_windows.dll"
}
fault_missing_app() { rm "$1/data/app.so"; }
fault_missing_icu_data() { rm "$1/data/icudtl.dat"; }
fault_missing_assets() { rm -r "$1/data/flutter_assets"; }
fault_32_bit_plugin() {
  cp "$work/printing_plugin_x86.dll" "$1/printing_plugin.dll"
}
fault_missing_plugin_helper() { rm "$1/example_plugin_helper.dll"; }
fault_missing_msvc_runtime() {
  cp "$msvc/share_plus_plugin.dll" "$msvc/msvcp140.dll" "$1/"
}
fault_msvc_runtime_lacks_a_name() {
  cp "$msvc/share_plus_plugin.dll" "$msvc/vcruntime140.dll" "$1/" &&
    cp "$msvc/vcruntime140.dll" "$1/msvcp140.dll"
}
fault_three_at_once() {
  fault_missing_plugin "$1" && fault_missing_app "$1" &&
    fault_32_bit_plugin "$1"
}

# fault | expected lines, separated by "|"
cases=(
  "missing_plugin|url_launcher_windows_plugin.dll: missing (imported by corvane.exe)"
  "plugin_without_registration|webview_windows_plugin.dll: does not export WebviewWindowsPluginRegisterWithRegistrar (imported by corvane.exe)"
  "engine_is_another_dll|flutter_windows.dll: does not export FlutterDesktopEngineCreate (imported by corvane.exe)|flutter_windows.dll: does not export FlutterDesktopPluginRegistrarGetMessenger (imported by window_manager_plugin.dll)"
  "missing_app|data/app.so: missing"
  "missing_icu_data|data/icudtl.dat: missing"
  "missing_assets|data/flutter_assets/: missing"
  "32_bit_plugin|printing_plugin.dll: not an x86-64 image (file format pei-i386)"
  "missing_plugin_helper|example_plugin_helper.dll: missing (imported by window_manager_plugin.dll)"
  "missing_msvc_runtime|VCRUNTIME140.dll: missing (imported by share_plus_plugin.dll); it is the MSVC runtime, not part of Windows: copy it into the folder"
  "msvc_runtime_lacks_a_name|msvcp140.dll: does not export ?_Xlength_error@std@@YAXPEBD@Z (imported by share_plus_plugin.dll)"
  "three_at_once|url_launcher_windows_plugin.dll: missing (imported by corvane.exe)|data/app.so: missing|printing_plugin.dll: not an x86-64 image (file format pei-i386)"
)

rejected() {  # rejected <fault> <expected lines...>
  local fault="$1"
  shift
  local release="$work/faults/$fault/release" out="$work/faults/$fault/out"
  rm -rf "$work/faults/$fault"
  mkdir -p "$out" && cp -R "$work/release" "$release" || return 1
  "fault_$fault" "$release" || return 1
  "$root/packaging/package.sh" "$tree" "$out" --flutter-build "$release" \
    >"$out/../stdout" 2>"$out/../log"
  local status=$? ok=0 line
  if ((status != 1)); then
    echo "$fault: exit status $status, expected 1" >&2
    ok=1
  fi
  for line in "$@"; do has_line "$out/../log" "$line" || ok=1; done
  if [[ -s "$out/../stdout" ]]; then
    echo "$fault: printed $(cat "$out/../stdout")" >&2
    ok=1
  fi
  no_packages "$out" || ok=1
  return "$ok"
}
for row in "${cases[@]}"; do
  IFS='|' read -r -a fields <<<"$row"
  check "fault ${fields[0]}" rejected "${fields[@]}"
done

# --- The checks of runtime versions, delay-loaded DLLs, hardening and
# files that only look like images, on check-bundle itself: each change of
# a fresh bundle of the fake build is named on a line of its own (status 1),
# or passes.
fix_runtime_as_new_as_the_toolset() {
  cp "$msvc/toolset_14.40/share_plus_plugin.dll" "$runtime_1440"/*.dll "$1/"
}
fault_runtime_older_than_the_toolset() {
  cp "$msvc/toolset_14.40/share_plus_plugin.dll" "$1/" &&
    cp "$runtime_1440/vcruntime140.dll" "$runtime_1429/msvcp140.dll" "$1/"
}
fault_runtime_older_than_an_indirect_user() {
  # corvane.exe reaches msvcp140.dll through share_plus_plugin.dll; its
  # linker version is set in a copy.
  cp "$msvc/share_plus_plugin.dll" "$runtime_1440/vcruntime140.dll" \
    "$runtime_1429/msvcp140.dll" "$1/" &&
    pe_edit linker-version "$tree/bundle/corvane.exe" "$1/corvane.exe" 14 40
}
fault_runtime_without_version() {
  cp "$msvc/toolset_14.40/share_plus_plugin.dll" "$msvc/msvcp140.dll" \
    "$runtime_1440/vcruntime140.dll" "$1/"
}
fix_delay_loaded_helper_present() {
  cp "$delay/geolocator_windows_plugin.dll" "$delay/example_delay_helper.dll" "$1/"
}
fault_delay_loaded_helper_missing() { cp "$delay/geolocator_windows_plugin.dll" "$1/"; }
fault_delay_loaded_helper_lacks_a_name() {
  cp "$delay/geolocator_windows_plugin.dll" "$1/" &&
    cp "$1/example_plugin_helper.dll" "$1/example_delay_helper.dll"
}
fault_delay_loaded_helper_lacks_its_import() {
  fix_delay_loaded_helper_present "$1" && rm "$1/example_plugin_helper.dll"
}
fix_hardened() { cp "$hardening/default/printing_plugin.dll" "$1/"; }
fault_no_dynamicbase() { cp "$hardening/dynamicbase/printing_plugin.dll" "$1/"; }
fault_no_high_entropy_va() {
  cp "$hardening/high-entropy-va/printing_plugin.dll" "$1/"
}
fault_no_nxcompat() { cp "$hardening/nxcompat/printing_plugin.dll" "$1/"; }
fault_no_relocations() { cp "$hardening/relocations/printing_plugin.dll" "$1/"; }
fault_writable_code() { cp "$hardening/wx/printing_plugin.dll" "$1/"; }
fix_text_not_named_as_image() {
  printf 'made-up notes of example.com\n' >"$1/notes_example.txt"
}
fault_text_named_dll() {
  printf 'made-up notes of example.com\n' >"$1/notes_example.dll"
}
fault_imported_dll_is_text() {
  printf 'made-up\n' >"$1/url_launcher_windows_plugin.dll"
}
fault_four_at_once() {
  fault_runtime_older_than_the_toolset "$1" &&
    fault_delay_loaded_helper_missing "$1" && fault_no_nxcompat "$1" &&
    fault_text_named_dll "$1"
}

fix_import_of_the_last_of_many_exports() {
  cp "$large/last/printing_plugin.dll" "$large/example_many_exports.dll" "$1/"
}
fault_missing_dll_after_many_imports() {
  cp "$large/all/printing_plugin.dll" "$large/example_many_exports.dll" "$1/"
}
fault_few_data_directories() {
  cp "$large/few-directories/printing_plugin.dll" "$1/"
}

fix_passes() {  # fix_passes <fix>
  local bundle="$work/fixes/$1"
  rm -rf "$bundle" && bundle_of_release "$bundle" && "fix_$1" "$bundle" &&
    passes "$bundle"
}
for fix in runtime_as_new_as_the_toolset delay_loaded_helper_present hardened \
    text_not_named_as_image import_of_the_last_of_many_exports; do
  check "passes: $fix" fix_passes "$fix"
done

runtime_hint="copy the runtime from Visual Studio 14.40 or later"
hardening_hint="so Windows loads it without full ASLR and DEP"
not_an_image='not a PE image (it does not begin with "MZ")'
bundle_cases=(
  "runtime_older_than_the_toolset|msvcp140.dll: version 14.29.30139 is older than the toolset 14.40 that built share_plus_plugin.dll; $runtime_hint"
  "runtime_older_than_an_indirect_user|msvcp140.dll: version 14.29.30139 is older than the toolset 14.40 that built corvane.exe; $runtime_hint"
  "runtime_without_version|msvcp140.dll: has no version resource, so it cannot be shown to be as new as the toolset 14.40 that built share_plus_plugin.dll; $runtime_hint"
  "delay_loaded_helper_missing|example_delay_helper.dll: missing (delay-loaded by geolocator_windows_plugin.dll)"
  "delay_loaded_helper_lacks_a_name|example_delay_helper.dll: does not export ExampleDelayHelperAnswer (delay-loaded by geolocator_windows_plugin.dll)"
  "delay_loaded_helper_lacks_its_import|EXAMPLE_PLUGIN_HELPER.DLL: missing (imported by example_delay_helper.dll)"
  # ld drops HIGH_ENTROPY_VA with DYNAMIC_BASE, which it needs.
  "no_dynamicbase|printing_plugin.dll: lacks DYNAMIC_BASE, HIGH_ENTROPY_VA, $hardening_hint; link it with /DYNAMICBASE /HIGHENTROPYVA"
  "no_high_entropy_va|printing_plugin.dll: lacks HIGH_ENTROPY_VA, $hardening_hint; link it with /HIGHENTROPYVA"
  "no_nxcompat|printing_plugin.dll: lacks NX_COMPAT, $hardening_hint; link it with /NXCOMPAT"
  "no_relocations|printing_plugin.dll: lacks relocations, $hardening_hint; link it without /FIXED"
  "writable_code|printing_plugin.dll: section .wxcode is writable and executable"
  "text_named_dll|notes_example.dll: $not_an_image"
  "imported_dll_is_text|url_launcher_windows_plugin.dll: $not_an_image"
  "missing_dll_after_many_imports|example_missing_helper.dll: missing (imported by printing_plugin.dll)"
  "few_data_directories|printing_plugin.dll: lacks relocations, $hardening_hint; link it without /FIXED"
  "four_at_once|msvcp140.dll: version 14.29.30139 is older than the toolset 14.40 that built share_plus_plugin.dll; $runtime_hint|example_delay_helper.dll: missing (delay-loaded by geolocator_windows_plugin.dll)|printing_plugin.dll: lacks NX_COMPAT, $hardening_hint; link it with /NXCOMPAT|notes_example.dll: $not_an_image"
)
named() {  # named <fault> <expected lines...>
  local fault="$1" bundle="$work/named/$1" ok=0 line
  shift
  rm -rf "$bundle" && bundle_of_release "$bundle" && "fault_$fault" "$bundle" ||
    return 1
  "$root/scripts/check-bundle" "$bundle" >"$bundle.out" 2>"$bundle.err"
  local status=$?
  if ((status != 1)); then
    echo "$fault: exit status $status, expected 1" >&2
    ok=1
  fi
  for line in "$@"; do has_line "$bundle.out" "$line" || ok=1; done
  # One line each: no finding is named twice.
  if [[ -n "$(sort "$bundle.out" | uniq -d)" ]]; then
    echo "$fault: a line printed twice:" >&2
    sort "$bundle.out" | uniq -d >&2
    ok=1
  fi
  return "$ok"
}
for row in "${bundle_cases[@]}"; do
  IFS='|' read -r -a fields <<<"$row"
  check "named: ${fields[0]}" named "${fields[@]}"
done

# --- Malformed images: each change of one image of a copy of the stand-in
# bundle gives exactly one line, that names it (status 1), and no
# traceback; nothing else is said of it, as its tables are not known whole.
malformed() {  # malformed <change> <file> <start of the line>
  local bundle="$work/malformed/$1-${2//\//_}" ok=0
  rm -rf "$bundle" && mkdir -p "${bundle%/*}" &&
    cp -R "$tree/bundle" "$bundle" || return 1
  /usr/bin/python3 - "$1" "$bundle/$2" <<'EOF' || return 1
import struct
import sys
import pefile

change, path = sys.argv[1:]
data = bytearray(open(path, "rb").read())
pe = pefile.PE(data=bytes(data), fast_load=True)
directories = pe.OPTIONAL_HEADER.DATA_DIRECTORY
if change == "cut-short":  # its sections lie past the end
    data = data[:pe.sections[0].PointerToRawData + 512]
elif change == "imports-past-the-end":
    struct.pack_into("<I", data, directories[1].get_file_offset(), 0x7FFFFFF0)
elif change == "export-names-past-the-end":  # AddressOfNames
    export = pe.get_offset_from_rva(directories[0].VirtualAddress)
    struct.pack_into("<I", data, export + 32, 0xFFFFFFF0)
open(path, "wb").write(data)
EOF
  "$root/scripts/check-bundle" "$bundle" >"$bundle.out" 2>"$bundle.err"
  local status=$?
  if ((status != 1)); then
    echo "$1 $2: exit status $status, expected 1" >&2
    ok=1
  fi
  if [[ "$(wc -l <"$bundle.out")" != 1 ||
        "$(head -c ${#3} "$bundle.out")" != "$3" ]]; then
    echo "$1 $2: expected one line starting with: $3" >&2
    cat "$bundle.out" >&2
    ok=1
  fi
  if grep -q Traceback "$bundle.err"; then
    cat "$bundle.err" >&2
    ok=1
  fi
  return "$ok"
}
malformed_cases=(
  "cut-short|printing_plugin.dll|printing_plugin.dll: malformed image (pefile: Error parsing section 0. SizeOfRawData is larger than file; and "
  "imports-past-the-end|printing_plugin.dll|printing_plugin.dll: malformed image (pefile: Error parsing the import directory at RVA: 0x7ffffff0)"
  "export-names-past-the-end|flutter_windows.dll|flutter_windows.dll: malformed image (pefile: Error parsing export directory at RVA: 0x"
  "cut-short|data/app.so|data/app.so: malformed image (pefile: Error parsing section 0. SizeOfRawData is larger than file; and "
)
for row in "${malformed_cases[@]}"; do
  IFS='|' read -r -a fields <<<"$row"
  check "malformed: ${fields[0]} ${fields[1]}" malformed "${fields[@]}"
done

# --- Notes: on standard error, and the bundle still passes.
media_line="audioplayers_windows_plugin.dll: imports MFPlat.DLL, which Windows N and KN editions lack without the Media Feature Pack; the program will not start there"
debug_line="printing_plugin.dll: carries debug sections (.debug_aranges, .debug_info, .debug_abbrev, .debug_line, .debug_frame, .debug_str, .debug_line_str, .debug_loclists, .debug_rnglists) and a COFF symbol table: information the team may not mean to ship"
noted() {  # noted <image> <line, or !prefix for a note that must be absent>
  local bundle="$work/noted/${1//\//_}"
  rm -rf "$bundle" && bundle_of_release "$bundle" && cp "$1" "$bundle/" &&
    passes "$bundle" || return 1
  if [[ "$2" == '!'* ]]; then
    if ! grep -qF -- "${2#!}" "$work/passes.err"; then return 0; fi
    echo "a note that should not be there:" >&2
    cat "$work/passes.err" >&2
    return 1
  fi
  has_line "$work/passes.err" "$2"
}
check "note: a load-time import of Media Foundation" \
  noted "$media/audioplayers_windows_plugin.dll" "$media_line"
check "note: none for Media Foundation delay-loaded" \
  noted "$media/delayed/audioplayers_windows_plugin.dll" "!Media Feature Pack"
check "note: an image with debug information" \
  noted "$hardening/debug/printing_plugin.dll" "$debug_line"
check "note: none for a stripped image" \
  noted "$hardening/default/printing_plugin.dll" "!printing_plugin.dll: carries"

# --- --json lists the same findings as the text, the notes among them.
json_lists_the_findings() {
  local bundle="$work/json"
  rm -rf "$bundle" && bundle_of_release "$bundle" &&
    fault_four_at_once "$bundle" &&
    cp "$media/audioplayers_windows_plugin.dll" "$bundle/" || return 1
  "$root/scripts/check-bundle" "$bundle" >"$bundle.out" 2>"$bundle.err"
  "$root/scripts/check-bundle" --json "$bundle" >"$bundle.json" 2>/dev/null
  local status=$?
  if ((status != 1)); then
    echo "--json: exit status $status, expected 1" >&2
    return 1
  fi
  /usr/bin/python3 - "$bundle.json" "$bundle.out" "$media_line" <<'EOF'
import json, sys

findings = json.load(open(sys.argv[1]))
text = open(sys.argv[2]).read().splitlines()
notes = {"debug-information", "edition-lacks-dll"}
assert all(isinstance(f, dict) and sorted(f) == ["file", "kind", "text"]
           for f in findings), findings
lines = ["%s: %s" % (f["file"], f["text"]) for f in findings]
problems = [line for f, line in zip(findings, lines) if f["kind"] not in notes]
assert problems == text, (problems, text)
media = [f for f, line in zip(findings, lines) if line == sys.argv[3]]
assert [f["kind"] for f in media] == ["edition-lacks-dll"], findings
EOF
}
check "--json lists the same findings, notes included" json_lists_the_findings

# --- Usage errors: exit status 2, and nothing on standard output.
usage_error() {  # usage_error <arguments...>
  "$root/scripts/check-bundle" "$@" >"$work/usage.out" 2>"$work/usage.err"
  local status=$?
  if ((status == 2)) && [[ ! -s "$work/usage.out" && -s "$work/usage.err" ]]; then
    return 0
  fi
  echo "check-bundle $*: exit status $status, expected 2" >&2
  cat "$work/usage.out" "$work/usage.err" >&2
  return 1
}
check "usage: no folder given" usage_error
check "usage: two folders" usage_error "$tree/bundle" "$tree/bundle"
check "usage: no such folder" usage_error "$work/no-such-folder"

if report bundle_check_test; then
  rm -rf "$work"
else
  echo "bundle_check_test: its files are kept in $work" >&2
  exit 1
fi
