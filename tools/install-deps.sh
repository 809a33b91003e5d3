#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run. Idempotent: it asks
# apt only for what is missing, and runs `apt-get update` only then.
set -euo pipefail

# The one list of packages. Keep it sorted within each group.
PACKAGES=(
    # Toolchain and build
    ccache clang cmake g++ libclang-rt-14-dev make ninja-build pkg-config
    # Tests and benchmarks (util-linux: taskset pins the player benchmark to two cores; x11-utils:
    # xmessage covers the wallpaper in its benchmark)
    googletest libbenchmark-dev libgmock-dev libgtest-dev util-linux x11-utils x11-xserver-utils
    xauth xdotool xvfb xserver-xorg-core xserver-xorg-video-dummy
    # Wayland session tests: headless compositors (sway with wlroots, weston without the layer
    # shell), screenshots of their outputs, keys through the virtual-keyboard protocol
    grim sway weston wtype
    # The core X fonts: SDL draws its message boxes with them, and fails without them
    xfonts-base
    # A private message bus for the sleep-watcher tests
    dbus-daemon
    # Engine libraries
    libboost-dev libbullet-dev libluajit-5.1-dev libprotobuf-dev libpugixml-dev libre2-dev
    libsdl2-dev libstb-dev libtinyxml-dev libx11-dev libxrandr-dev libxss-dev nlohmann-json3-dev
    protobuf-compiler
    # Native Wayland windows: the client library (wl_egl_window) and the protocol descriptions
    libwayland-dev wayland-protocols
    # The crash report: the stack walk in the signal handler, and the mail over SMTP; analytics
    # hits over HTTPS, whose tests serve a self-signed certificate with openssl's own server
    libcurl4-openssl-dev libunwind-dev openssl
    # Session power: DPMS through the X server, sleep and resume from logind over D-Bus
    libdbus-1-dev libxext-dev
    # OpenGL rendering: EGL surfaceless contexts on Mesa (llvmpipe), entry points through epoxy
    libegl-dev libegl-mesa0 libepoxy-dev libgl-dev libgl1-mesa-dri
    # Sound encoding (content generation) and decoding
    libogg-dev libvorbis-dev
    # Sound output and the user's music files
    libavcodec-dev libavformat-dev libavutil-dev libopenal-dev libswresample-dev
    # Bitmap font baking (content generation): FreeType and the DejaVu fonts
    fonts-dejavu-core libfreetype-dev
    # Shader translation tests: GLSL validation without a GL context (glslang's CMake package
    # also checks for the glslangValidator program, which glslang-tools holds)
    glslang-dev glslang-tools
    # High-level shader code: glslang's HLSL front end (above) to SPIR-V, SPIRV-Cross to GLSL
    libspirv-cross-c-shared-dev
    # The settings program's windows: Qt 6 Widgets, with the translations of Qt's own texts; Qt's
    # Wayland platform, on which the player shows its message boxes in a Wayland session (SDL's
    # there need the zenity program)
    qt6-base-dev qt6-translations-l10n qt6-wayland
    # The install and its Debian package: the package's build and lint, the checkers of its
    # desktop entries, metadata, XScreenSaver description and manual pages, and XScreenSaver
    appstream desktop-file-utils dpkg-dev libxml2-utils lintian man-db xscreensaver
)

missing=()
for package in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
