# Shared set-up of run.sh, test.sh and bench.sh: install what is missing, configure, build.
# Sourced, not run.

XMD_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
XMD_PACKAGES=(cmake ninja-build g++ libgtest-dev libbenchmark-dev libopenblas-serial-dev
              libboost-math-dev r-mathlib binutils)

xmd_install_missing() {
    local missing=()
    for p in "${XMD_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "installing: ${missing[*]}" >&2
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo="sudo"
        $sudo apt-get update -qq >&2
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >&2
    fi
}

# xmd_build DIR [cmake options...]: configure (once) and build a tree quietly.
xmd_build() {
    local dir="$1"; shift
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$XMD_ROOT" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 ||
            { cat "$dir.configure.log" >&2; return 1; }
    fi
    cmake --build "$dir" -j "$(nproc)" >"$dir.build.log" 2>&1 || { tail -n 60 "$dir.build.log" >&2; return 1; }
}
