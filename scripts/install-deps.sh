#!/usr/bin/env bash
# Installs every Debian package Kestrin needs to build, test, benchmark and run.
# Idempotent: packages already installed are skipped, so a second run does nothing.
#   install-deps.sh [--windows]   also what the Windows cross-build and its tests under Wine need
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-image-formats-plugins qt6-translations-l10n qt6-wayland
  libturbojpeg0-dev libjpeg62-turbo-dev liblcms2-dev libgs-common libxcb1-dev libexiv2-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev libfontconfig-dev
  fonts-ipafont-gothic
  xvfb xauth xclip x11-utils imagemagick libimage-exiftool-perl
  # Wayland: the client library and protocol compiler, and for the real-window tests two
  # compositors (Weston without the data-control protocol, sway with it), the other program
  # that owns the clipboard, keys and screenshots
  libwayland-dev weston sway wl-clipboard wtype grim
  libjpeg-turbo-progs
  python3-numpy python3-pil python3-scipy
  # the checks of the install tree and the .deb (tests/packaging)
  desktop-file-utils appstream man-db lintian
)
if [ "${1:-}" = "--windows" ]; then
  packages+=(
    # scripts/build-windows.sh: the compiler, the tools that fetch and build Debian's sources,
    # the host Qt whose moc, rcc, uic and lrelease the cross-build uses, the icon's rendering
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    dpkg-dev patch nasm zip unzip qt6-l10n-tools librsvg2-bin
    # scripts/test-windows.sh: Wine under Xvfb, a key press for the window
    wine wine64 xdotool
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
