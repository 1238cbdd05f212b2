#!/usr/bin/env bash
# Lays out what a clean Windows needs to run Kestrin, without an installer:
#   deploy.sh BUILD_DIR PREFIX OUT_DIR
# the two programs, every DLL they load (found by walking the import tables, so a library
# that stops being needed leaves by itself), the Qt plugins they load at run time, Qt's
# Japanese translation, and a qt.conf that points Qt at them.
set -euo pipefail
build=$1 prefix=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
objdump=x86_64-w64-mingw32-objdump
search=("$prefix/bin" "$prefix/qt/bin"
        "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
        /usr/x86_64-w64-mingw32/lib)

rm -rf "$out"
mkdir -p "$out/plugins/platforms" "$out/plugins/styles" "$out/plugins/imageformats" "$out/translations"
cp "$build/src/kestrin.exe" "$build/tools/kestrin-cli.exe" "$out/"
cp "$prefix/qt/plugins/platforms/qwindows.dll" "$out/plugins/platforms/"
cp "$prefix/qt/plugins/styles/qwindowsvistastyle.dll" "$out/plugins/styles/"
for f in qgif qico qjpeg qtiff qwebp qtga qwbmp qicns; do
  [ -e "$prefix/qt/plugins/imageformats/$f.dll" ] && cp "$prefix/qt/plugins/imageformats/$f.dll" "$out/plugins/imageformats/"
done
cp "$prefix/qt/translations/qtbase_ja.qm" "$prefix/qt/translations/qt_ja.qm" "$out/translations/"
cp "$here/qt.conf" "$out/"

# Every DLL that something in the folder imports and that is ours to ship (the system's own
# DLLs are not found in the search path and stay out).
declare -A seen=()
queue=("$out"/*.exe "$out"/plugins/*/*.dll)
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}; queue=("${queue[@]:1}")
  while read -r dll; do
    lower=${dll,,}
    [ -n "${seen[$lower]:-}" ] && continue
    seen[$lower]=1
    for d in "${search[@]}"; do
      if [ -e "$d/$dll" ]; then
        cp "$d/$dll" "$out/"
        queue+=("$out/$dll")
        break
      fi
    done
  done < <("$objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
done

# What is shipped is stripped of its debugging symbols.
x86_64-w64-mingw32-strip --strip-unneeded "$out"/*.dll "$out"/plugins/*/*.dll 2>/dev/null || true
x86_64-w64-mingw32-strip "$out"/*.exe
