# Shared by run.sh and test.sh: package checks and the build.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${TURNTABLE_BUILD_DIR:-$repo/build}

build_packages=(cmake ninja-build g++ pkg-config qt6-base-dev libturbojpeg0-dev libxcb1-dev libgtest-dev
                libbenchmark-dev)
test_packages=(xvfb xdotool x11-utils xfwm4 dbus libx11-dev libxtst-dev libxext-dev)

# Installs the Debian packages that are missing; without root, says what to run instead.
ensure_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "These packages are missing: ${missing[*]}" >&2
        echo "Install them as root, then run this again:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# configure_and_build DIR [extra cmake arguments...]
configure_and_build() {
    local dir=$1
    shift
    cmake -S "$repo" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)"
}
