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
