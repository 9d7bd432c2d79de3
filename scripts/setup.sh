# Sourced by run.sh and test.sh: installs the Debian packages the build needs, when missing.

tessaline_packages=(
    g++ make cmake pkg-config git
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev
    libbenchmark-dev
    clang
    libclang-rt-14-dev
    fonts-arphic-uming
    desktop-file-utils
    appstream
    file
    dpkg-dev
    qt6-svg-dev
    lintian man-db
    qt6-translations-l10n
    qt6-wayland weston
    libxcb1-dev
    xvfb openbox wmctrl xdotool x11-utils
    python3-gi gir1.2-atspi-2.0 at-spi2-core dbus-daemon
)

tessaline_install_missing() {
    local missing=() pkg
    for pkg in "${tessaline_packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# Every build made here fails on a warning; a plain cmake build, as a packager's, does not.
tessaline_build() {
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
    cmake --build build --parallel "$(nproc)"
}

# The release that is packaged: the program and its desktop files, no tests or benchmarks.
tessaline_build_release() {
    cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
    cmake --build build-release --parallel "$(nproc)"
}

# A release of the flood benchmark and of the bare window it starts against.
tessaline_build_bench() {
    cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
    cmake --build build-bench --parallel "$(nproc)" --target bench_flood bench_barewindow
}

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer. -O1 without NDEBUG:
# quick enough to build and run, and assertions stay on.
tessaline_build_asan() {
    local sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
        -DCMAKE_CXX_FLAGS="$sanitize" \
        -DCMAKE_EXE_LINKER_FLAGS="$sanitize"
    cmake --build build-asan --parallel "$(nproc)"
}

# Any sanitizer report ends the process with a failure. The suppressions are leaks inside Qt's
# and glibc's host lookups, not in this program.
tessaline_test_asan() {
    ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1" \
        UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
        QT_QPA_PLATFORM=offscreen \
        ctest --test-dir build-asan --output-on-failure --parallel "$(nproc)"
}

# The suites whose code runs on more than one thread, built with ThreadSanitizer in build-tsan/:
# only their targets, so that the build stays a small part of the whole run. g++'s runtime, as
# clang 14's fails its own check after a fork from a threaded process (QProcess).
tessaline_tsan_suites=(arraypool recorder filesource session winsock)
tessaline_build_tsan() {
    local sanitize="-fsanitize=thread -fno-omit-frame-pointer" targets=() suite
    for suite in "${tessaline_tsan_suites[@]}"; do
        targets+=("tst_$suite")
    done
    cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
        -DCMAKE_CXX_FLAGS="$sanitize" \
        -DCMAKE_EXE_LINKER_FLAGS="$sanitize"
    cmake --build build-tsan --parallel "$(nproc)" --target "${targets[@]}"
}

# Any report fails the suite. The suppressions are inside Qt, which is not built with the
# sanitizer, never in this program. A child a test forks without exec may start threads.
tessaline_test_tsan() {
    local pattern
    pattern="^($(IFS='|'; echo "${tessaline_tsan_suites[*]}"))\$"
    TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:die_after_fork=0:suppressions=$PWD/tests/tsan.supp:print_suppressions=0" \
        QT_QPA_PLATFORM=offscreen \
        ctest --test-dir build-tsan --output-on-failure --parallel "$(nproc)" -R "$pattern"
}

# libFuzzer targets (tests/fuzz) with clang; only they are built here.
tessaline_build_fuzz() {
    local sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALINE_FUZZ=ON \
        -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
        -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_CXX_FLAGS="$sanitize -fsanitize=fuzzer-no-link" \
        -DCMAKE_EXE_LINKER_FLAGS="$sanitize"
    cmake --build build-fuzz --parallel "$(nproc)" --target tessaline_fuzzers
}

# tessaline_run_fuzz <seconds>: runs every fuzz target that long, $(nproc) at a time, from its
# committed seeds plus what earlier runs found (kept in build-fuzz/corpus). Fails on any crash,
# leak, sanitizer report or broken property; the input is kept in build-fuzz/artifacts.
tessaline_run_fuzz() {
    local seconds=$1 target name names=() failed=0 runs
    mkdir -p build-fuzz/artifacts
    for target in tests/fuzz/fuzz_*.cpp; do
        name=$(basename "$target" .cpp)
        name=${name#fuzz_}
        names+=("$name")
        mkdir -p "build-fuzz/corpus/$name"
        rm -f "build-fuzz/fuzz_$name.rc"
        (
            set +e
            UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
                "build-fuzz/tests/fuzz/fuzz_$name" "build-fuzz/corpus/$name" \
                "tests/fuzz/corpus/$name" -max_total_time="$seconds" -timeout=10 \
                -rss_limit_mb=1024 -print_final_stats=1 \
                -artifact_prefix="build-fuzz/artifacts/$name-" >"build-fuzz/fuzz_$name.log" 2>&1
            echo $? >"build-fuzz/fuzz_$name.rc"
        ) &
        while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do
            wait -n || true
        done
    done
    wait
    for name in "${names[@]}"; do
        if [ "$(cat "build-fuzz/fuzz_$name.rc" 2>/dev/null)" = 0 ]; then
            runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build-fuzz/fuzz_$name.log")
            echo "fuzz $name: ok, ${runs:-?} runs in $seconds s"
        else
            echo "fuzz $name: FAILED (log: build-fuzz/fuzz_$name.log)"
            tail -n 40 "build-fuzz/fuzz_$name.log"
            failed=1
        fi
    done
    return "$failed"
}
