# Sourced by run.sh and test.sh: installs the Debian packages the build needs, when missing.

tessaline_packages=(
    g++ make cmake pkg-config git
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev
    libbenchmark-dev
    fonts-arphic-uming
    desktop-file-utils
    appstream
    file
    dpkg-dev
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

tessaline_build() {
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build --parallel "$(nproc)"
}

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer. -O1 without NDEBUG:
# quick enough to build and run, and assertions stay on.
tessaline_build_asan() {
    local sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
        -DCMAKE_CXX_FLAGS="$sanitize" \
        -DCMAKE_EXE_LINKER_FLAGS="$sanitize"
    cmake --build build-asan --parallel "$(nproc)"
}

# Any sanitizer report ends the process with a failure. The one suppression is a leak inside
# Qt's own host lookup, not in this program.
tessaline_test_asan() {
    ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1" \
        UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
        QT_QPA_PLATFORM=offscreen \
        ctest --test-dir build-asan --output-on-failure --parallel "$(nproc)"
}

