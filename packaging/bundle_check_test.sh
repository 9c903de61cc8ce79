#!/usr/bin/env bash
# packaging/bundle_check_test.sh <windows-tree>
# scripts/check-bundle passes the stand-in bundle and a bundle whose plugin
# has an MSVC build's import table with the MSVC runtime beside it, and each
# fault of a fake Flutter build is named on its own line and stops
# packaging/package.sh before it makes an MSI or a zip. Works in a fresh
# temporary folder, removed when every case passed.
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

if report bundle_check_test; then
  rm -rf "$work"
else
  echo "bundle_check_test: its files are kept in $work" >&2
  exit 1
fi
