#!/usr/bin/env bash
# Cross-builds Kestrin for 64-bit Windows and makes build/windows/kestrin-windows-x64.zip.
#
# Everything comes from Debian: the mingw-w64 compiler, and Qt and the libraries built here from
# Debian's own source packages (apt-get source). Those are built once into a cache outside the
# clone, ${KESTRIN_WIN_CACHE:-~/.cache/kestrin-windows}/<key>, the key naming the source
# versions, the compiler, and the recipe (packaging/windows); a second run only builds Kestrin.
#
#   scripts/build-windows.sh [--jobs N]
# Prints the zip's path last. KESTRIN_WIN_JOBS sets the parallel jobs (default: cores, at most 6).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
win=$root/packaging/windows
jobs=${KESTRIN_WIN_JOBS:-$(( $(nproc) < 6 ? $(nproc) : 6 ))}
while [ $# -gt 0 ]; do
  case $1 in
    --jobs) jobs=$2; shift 2 ;;
    *) echo "usage: $0 [--jobs N]" >&2; exit 2 ;;
  esac
done
t_start=$SECONDS

"$root/scripts/install-deps.sh" --windows

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# Source packages need deb-src lines for the suites already configured for binaries.
if ! apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package: qt6-base'; then
  echo "Adding deb-src entries for the configured Debian suites"
  tmp=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    case $f in */kestrin-deb-src.sources) continue ;; esac
    # Only Debian's own archives carry the source packages.
    awk 'BEGIN{RS=""; ORS="\n\n"} /debian/ && /Types:[^\n]*deb/ {sub(/Types:[^\n]*/, "Types: deb-src"); print}' "$f" >>"$tmp"
  done
  if [ -s "$tmp" ]; then
    "${sudo_cmd[@]}" cp "$tmp" /etc/apt/sources.list.d/kestrin-deb-src.sources
  fi
  rm -f "$tmp"
  if [ -e /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | grep debian |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/kestrin-deb-src.list >/dev/null
  fi
  "${sudo_cmd[@]}" apt-get update -qq
fi

# The source packages, by the names apt-get source knows them.
sources=(zlib libpng1.6 libjpeg-turbo lcms2 expat exiv2 googletest qt6-base qt6-imageformats
         qt6-translations)
versions=()
for p in "${sources[@]}"; do
  dsc=$(apt-get source --print-uris -qq "$p" | awk '{print $2}' | grep '\.dsc$' | head -1)
  [ -n "$dsc" ] || { echo "no source package $p: are deb-src entries configured?" >&2; exit 1; }
  versions+=("$dsc")
done
compiler=$(x86_64-w64-mingw32-g++-posix --version | head -1)
host_qt=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
key=$( { printf '%s\n' "${versions[@]}" "$compiler" "host-qt $host_qt";
         cd "$win" && find build-deps.sh mingw-w64-x86_64.cmake patches -type f | LC_ALL=C sort |
           xargs sha256sum; } | sha256sum | cut -c1-16)
cache=${KESTRIN_WIN_CACHE:-$HOME/.cache/kestrin-windows}/$key
prefix=$cache/prefix
echo "Toolchain cache: $cache"

if [ ! -e "$cache/complete" ]; then
  mkdir -p "$cache/src"
  (
    cd "$cache/src"
    for i in "${!sources[@]}"; do
      dsc=${versions[$i]}
      if [ ! -e "$dsc.unpacked" ]; then
        # Unpacked afresh, so that a half-applied patch of an interrupted run never stays.
        find . -maxdepth 1 -mindepth 1 -type d -name "${sources[$i]}-*" -exec rm -rf {} +
        apt-get source -qq "${sources[$i]}" >/dev/null 2>"$dsc.log" || { cat "$dsc.log" >&2; exit 1; }
        touch "$dsc.unpacked"
      fi
    done
  )
  t0=$SECONDS
  "$win/build-deps.sh" "$cache/src" "$prefix" "$cache/work" "$jobs"
  echo "Toolchain built in $((SECONDS - t0)) s with -j$jobs"
  # The sources and build trees are not needed again; the prefix is what the key stands for.
  rm -rf "$cache/src" "$cache/work"
  touch "$cache/complete"
fi

export KESTRIN_WIN_PREFIX=$prefix PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
build=$root/build/windows
mkdir -p "$build"
cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$prefix/qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DCMAKE_PREFIX_PATH="$prefix" -DKESTRIN_BUILD_BENCH=OFF >"$build/configure.log" 2>&1 ||
  { tail -n 40 "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j "$jobs"

"$win/deploy.sh" "$build" "$prefix" "$build/kestrin-windows-x64"
rm -f "$build/kestrin-windows-x64.zip"
(cd "$build" && zip -qr -X kestrin-windows-x64.zip kestrin-windows-x64)
echo "Built in $((SECONDS - t_start)) s"
echo "$build/kestrin-windows-x64.zip"
