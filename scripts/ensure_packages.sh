# Installs the Debian packages named as arguments that are not installed yet:
# one 'apt-get update', then one 'apt-get install -y' of exactly what is missing.
# Sourced by run.sh and test.sh.
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${missing[*]}" >&2
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
}

# What building and testing needs.
ZEM_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev qt6-base-dev qt6-base-dev-tools libelf-dev libdw-dev
                    qt6-translations-l10n fonts-ipafont-gothic libx11-dev libxtst-dev zlib1g-dev locales)
# What the tests of the real program on an X server need besides.
ZEM_X11_TEST_PACKAGES=(xvfb openbox)
