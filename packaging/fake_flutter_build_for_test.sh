# Sourced by the packaging tests. Lays out a fake Flutter build: a folder as
# the Windows release output of an application's Flutter build looks
# (flutter_windows.dll, the plugin DLLs and a DLL one of them ships, the
# runner executable with its symbols, data/ with app.so, icudtl.dat and
# flutter_assets/), made of our stand-ins from the inputs the build lists in
# <tree>/packaging/fake-flutter-build.txt. Its images have no debug
# information, as a release build's have none.

# make_fake_flutter_build <windows-tree> <folder>
make_fake_flutter_build() {
  local tree="$1" dir="$2" key value strip=
  mkdir -p "$dir/data" || return 1
  while IFS='=' read -r key value; do
    case "$key" in
      dll) cp "$value" "$dir/" ;;
      app) cp "$value" "$dir/data/app.so" ;;
      icudtl) cp "$value" "$dir/data/icudtl.dat" ;;
      assets) cp -R "$value" "$dir/data/flutter_assets" ;;
      runner) cp "$value" "$dir/example_app.exe" ;;
      strip) strip="$value" ;;
    esac || return 1
  done <"$tree/packaging/fake-flutter-build.txt"
  printf 'made-up symbols of example_app.exe\n' >"$dir/example_app.pdb"
  "$strip" --strip-debug "$dir"/*.dll "$dir"/*.exe "$dir/data/app.so"
}

# Test bookkeeping: check <description> <command...> runs the command and
# counts it as passed when it succeeds.
tests_passed=0
tests_failed=0
check() {
  local description="$1"
  shift
  if "$@"; then
    tests_passed=$((tests_passed + 1))
  else
    tests_failed=$((tests_failed + 1))
    echo "FAILED: $description" >&2
  fi
}

# has_line <file> <line>: the file holds that exact line; says what it holds
# when not.
has_line() {
  if grep -qxF -- "$2" "$1"; then return 0; fi
  echo "expected the line: $2" >&2
  echo "--- $1:" >&2
  cat "$1" >&2
  return 1
}

# no_packages <folder>: no MSI or zip in it, or in a folder of it.
no_packages() {
  local found
  found=$(find "$1" \( -name '*.msi' -o -name '*.zip' \))
  if [[ -z "$found" ]]; then return 0; fi
  echo "packages were made: $found" >&2
  return 1
}

# report <name>: the closing line; exit status 0 only when all passed.
report() {
  echo "$1: $tests_passed passed, $tests_failed failed"
  ((tests_failed == 0 && tests_passed > 0))
}
