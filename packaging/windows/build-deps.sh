#!/usr/bin/env bash
# Cross-builds the libraries and Qt that Kestrin needs for 64-bit Windows, from Debian's own
# source packages already unpacked by scripts/build-windows.sh.
#   build-deps.sh SRC_DIR PREFIX WORK_DIR JOBS
# Every library lands in PREFIX (DLLs in bin/, import libraries in lib/). Each step leaves a
# stamp in WORK_DIR, so an interrupted run goes on where it stopped. This file, the toolchain
# file and the patches are part of the cache key: changing any of them rebuilds from scratch.
set -euo pipefail

src=$1 prefix=$2 work=$3 jobs=$4
shift 4
only=("$@") # optional: run only these steps (for working on one of them)
here=$(cd "$(dirname "$0")" && pwd)
toolchain=$here/mingw-w64-x86_64.cmake
export KESTRIN_WIN_PREFIX=$prefix
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig
export PKG_CONFIG_PATH=
host=x86_64-w64-mingw32
mkdir -p "$prefix" "$work"

cmake_lib() { # NAME SOURCE_SUBDIR [cmake args...]
  local name=$1 dir=$2; shift 2
  cmake -G Ninja -S "$dir" -B "$work/$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DBUILD_SHARED_LIBS=ON "$@" >"$work/$name.configure.log" 2>&1
  cmake --build "$work/$name" -j "$jobs" >"$work/$name.build.log"
  cmake --install "$work/$name" >"$work/$name.install.log"
}

apply_patches() { # PACKAGE_DIR PATCH_SUBDIR
  local d=$here/patches/$2 p
  [ -d "$d" ] || return 0
  for p in "$d"/*.patch; do
    [ -e "$p" ] || continue
    if ! patch -d "$1" -p1 -R --dry-run -s -f <"$p" >/dev/null 2>&1; then
      patch -d "$1" -p1 -s -f <"$p"
    fi
  done
}

step() { # NAME FUNCTION
  if [ -e "$work/$1.done" ]; then return 0; fi
  if [ ${#only[@]} -gt 0 ] && [[ " ${only[*]} " != *" $1 "* ]]; then return 0; fi
  local t0=$SECONDS
  echo "== $1"
  "$2"
  touch "$work/$1.done"
  echo "   $1: $((SECONDS - t0)) s"
}

pkgdir() { # the unpacked directory of a source package, by its name prefix
  local d
  d=$(find "$src" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | sort | tail -1)
  [ -n "$d" ] || { echo "source of $1 not unpacked in $src" >&2; exit 1; }
  echo "$d"
}

b_zlib() {
  # Debian's source leaves out win32/ (its resource file and makefile), so the library is built
  # here directly: zlib1.dll, the name Windows programs know, every public function exported.
  local d o=$work/zlib f; d=$(pkgdir zlib)
  rm -rf "$o"; mkdir -p "$o" "$prefix/bin" "$prefix/lib/pkgconfig" "$prefix/include"
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
           inftrees trees uncompr zutil; do
    $host-gcc-posix -O2 -DZLIB_DLL -I"$d" -c "$d/$f.c" -o "$o/$f.o"
  done
  $host-gcc-posix -shared -o "$prefix/bin/zlib1.dll" "$o"/*.o -Wl,--out-implib,"$prefix/lib/libz.dll.a"
  cp "$d/zlib.h" "$d/zconf.h" "$prefix/include/"
  local v; v=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$d/zlib.h")
  cat >"$prefix/lib/pkgconfig/zlib.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: zlib
Description: zlib compression library
Version: $v
Libs: -L\${libdir} -lz
Cflags: -I\${includedir}
PC
}

b_libpng() {
  cmake_lib libpng "$(pkgdir libpng1.6)" -DPNG_STATIC=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_ROOT="$prefix"
}

b_libjpeg() {
  cmake_lib libjpeg-turbo "$(pkgdir libjpeg-turbo)" -DENABLE_STATIC=OFF -DWITH_TURBOJPEG=ON \
    -DREQUIRE_SIMD=ON
}

b_lcms2() {
  local d; d=$(pkgdir lcms2)
  rm -rf "$work/lcms2"; mkdir -p "$work/lcms2"
  (cd "$work/lcms2" && "$d/configure" --host=$host --prefix="$prefix" --disable-static \
     --without-jpeg --without-tiff --without-zlib \
     CC=$host-gcc-posix CXX=$host-g++-posix >"$work/lcms2.configure.log" &&
   make -j "$jobs" -C src >"$work/lcms2.build.log" && make -C src install >"$work/lcms2.install.log" &&
   make -C include install >>"$work/lcms2.install.log" && make install-pkgconfigDATA >>"$work/lcms2.install.log")
}

b_expat() {
  local d; d=$(pkgdir expat)
  apply_patches "$d" expat
  cmake_lib expat "$d/expat" -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_SHARED_LIBS=ON
}

b_exiv2() {
  local d; d=$(pkgdir exiv2)
  apply_patches "$d" exiv2
  cmake_lib exiv2 "$d" -DEXIV2_ENABLE_XMP=ON -DEXIV2_ENABLE_PNG=ON -DEXIV2_ENABLE_NLS=OFF \
    -DEXIV2_BUILD_SAMPLES=OFF -DEXIV2_BUILD_EXIV2_COMMAND=OFF -DEXIV2_BUILD_UNIT_TESTS=OFF \
    -DEXIV2_ENABLE_WIN_UNICODE=ON -DEXIV2_ENABLE_WEBREADY=OFF -DEXIV2_ENABLE_CURL=OFF \
    -DEXIV2_ENABLE_BMFF=OFF -DEXIV2_ENABLE_VIDEO=OFF -DEXIV2_ENABLE_PRINTUCS2=ON \
    -DEXIV2_ENABLE_DYNAMIC_RUNTIME=ON -DEXIV2_ENABLE_LENSDATA=ON -DEXIV2_BUILD_DOC=OFF \
    -DEXIV2_ENABLE_SSH=OFF -DEXIV2_TEAM_WARNINGS_AS_ERRORS=OFF -DEXIV2_ENABLE_PCH=OFF \
    -DZLIB_ROOT="$prefix" -DEXPAT_ROOT="$prefix" -DIconv_IS_BUILT_IN=OFF
}

b_googletest() {
  # Static: the test program is the only user.
  cmake_lib googletest "$(pkgdir googletest)" -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON \
    -Dgtest_disable_pthreads=OFF
}

b_qtbase() {
  local d; d=$(pkgdir qt6-base)
  apply_patches "$d" qt6-base
  # The host's Qt (same version, Debian's qt6-base-dev-tools) provides moc, rcc and uic.
  # Debian's source leaves out the tablet (wintab) headers, hence no tablet events.
  cmake -G Ninja -S "$d" -B "$work/qtbase" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix/qt" -DCMAKE_PREFIX_PATH="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DQT_BUILD_BENCHMARKS=OFF -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_network=ON \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=ON -DFEATURE_testlib=ON -DFEATURE_xml=ON \
    -DFEATURE_system_zlib=ON -DFEATURE_system_png=ON -DFEATURE_system_jpeg=ON \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_openssl=OFF -DFEATURE_schannel=OFF \
    -DFEATURE_opengl_dynamic=OFF -DFEATURE_vulkan=OFF -DFEATURE_icu=OFF \
    -DINPUT_opengl=desktop -DZLIB_ROOT="$prefix" \
    >"$work/qtbase.configure.log" 2>&1
  cmake --build "$work/qtbase" -j "$jobs" >"$work/qtbase.build.log"
  cmake --install "$work/qtbase" >"$work/qtbase.install.log"
}

qt_module() { # NAME SOURCE_DIR [cmake args]
  local name=$1 dir=$2; shift 2
  cmake -G Ninja -S "$dir" -B "$work/$name" \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix/qt" -DQT_BUILD_EXAMPLES=OFF \
    -DQT_BUILD_TESTS=OFF "$@" >"$work/$name.configure.log" 2>&1
  cmake --build "$work/$name" -j "$jobs" >"$work/$name.build.log"
  cmake --install "$work/$name" >"$work/$name.install.log"
}

b_qtimageformats() {
  # TIFF and WebP from the copies of those libraries that the module's own source carries.
  qt_module qtimageformats "$(pkgdir qt6-imageformats)" -DFEATURE_system_tiff=OFF \
    -DFEATURE_system_webp=OFF -DFEATURE_jasper=OFF -DFEATURE_mng=OFF
}

b_translations() {
  local d; d=$(pkgdir qt6-translations)
  mkdir -p "$prefix/qt/translations"
  local ts
  for ts in qtbase_ja qt_ja; do
    /usr/lib/qt6/bin/lrelease -silent "$d/translations/$ts.ts" -qm "$prefix/qt/translations/$ts.qm" ||
      /usr/lib/qt6/bin/lrelease "$d/translations/$ts.ts" -qm "$prefix/qt/translations/$ts.qm"
  done
}

step zlib b_zlib
step libpng b_libpng
step libjpeg-turbo b_libjpeg
step lcms2 b_lcms2
step expat b_expat
step exiv2 b_exiv2
step googletest b_googletest
step qtbase b_qtbase
step qtimageformats b_qtimageformats
step translations b_translations
