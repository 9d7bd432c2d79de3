#!/usr/bin/env bash
# Checks how the project is configured: the builds that its own scripts make fail on a warning
# and the package's build leaves out the tests and benchmarks; a plain cmake build, as a packager
# makes it, does not turn warnings into errors; the README installs the package of this version.
# Usage: check_configure.sh <source dir> <project version>
set -euo pipefail

source_dir=$(cd "$1" && pwd)
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The scripts build only through scripts/setup.sh, whose build functions are run here with a
# cmake that notes what it is asked.
for script in "$source_dir"/*.sh; do
    if grep -q '^[^#]*cmake -S' "$script"; then
        fail "$(basename "$script") configures a build of its own"
    fi
done
(
    cd "$work"
    source "$source_dir/scripts/setup.sh"
    cmake() {
        printf '%s\n' "$*" >>"$work/calls"
    }
    for build in tessaline_build tessaline_build_release tessaline_build_bench \
        tessaline_build_asan tessaline_build_fuzz; do
        echo "$build" >>"$work/calls"
        "$build"
    done
)
configures=0
while read -r line; do
    case $line in
    tessaline_build*) build=$line ;;
    -S*)
        configures=$((configures + 1))
        [[ " $line " == *" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "* ]] ||
            fail "$build configures without warnings as errors: $line"
        if [ "$build" = tessaline_build_release ] && [[ " $line " != *" -DBUILD_TESTING=OFF "* ]]; then
            fail "the package's build makes the tests: $line"
        fi
        ;;
    esac
done <"$work/calls"
[ "$configures" -eq 5 ] || fail "expected 5 configured builds, found $configures"

# A plain build without the tests, as a package is built, then the same with the scripts' option.
flags() {
    grep -c -- '-Werror' "$work/plain/compile_commands.json" || true
}
cmake -S "$source_dir" -B "$work/plain" -DBUILD_TESTING=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    >/dev/null || { echo "FAIL: a plain configure fails" >&2; exit 1; }
[ "$(flags)" -eq 0 ] || fail "a plain build compiles with -Werror"
targets=$(cmake --build "$work/plain" --target help | sed -n 's/^\.\.\. //p')
grep -qx 'tessaline' <<<"$targets" || fail "a build without the tests has no program"
others=$(grep -E '^(tst_|bench_|port_holder)' <<<"$targets" | grep -v '_autogen$' | tr '\n' ' ' || true)
[ -z "$others" ] || fail "a build without the tests still makes $others"
cmake "$work/plain" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
[ "$(flags)" -gt 0 ] || fail "CMAKE_COMPILE_WARNING_AS_ERROR=ON compiles without -Werror"

# One package by its exact name, as package.sh makes it, even with an older one beside it.
install_line=$(grep 'apt-get install .*build-release/' "$source_dir/README.md" || true)
expected="./build-release/tessaline_${version}_\$(dpkg --print-architecture).deb"
[[ "$install_line" == *"\"$expected\""* ]] ||
    fail "the README installs '${install_line#"${install_line%%[! ]*}"}', not \"$expected\""

[ "$failures" -eq 0 ] || exit 1
echo "the scripts' builds fail on warnings, a plain one does not; the package's has no tests"
