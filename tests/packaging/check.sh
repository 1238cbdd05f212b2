#!/usr/bin/env bash
# Checks what `cmake --install` and `cpack -G DEB` make of a build tree, with the tools a
# distribution checks them with. Usage: check.sh CHECK BUILD_DIR SOURCE_DIR, CHECK one of
#   install      installs BUILD_DIR into BUILD_DIR/packaging-check/root (the others read it)
#   desktop      desktop-file-validate on the desktop entry
#   metainfo     appstreamcli validate on the metainfo file and the installed tree
#   man          the manual pages render without a warning and name every option of --help
#   completion   bash completes kestrin-cli's commands, options and file names
#   deb          cpack -G DEB, the package's contents and Depends, lintian without error or warning
# A missing tool skips its check (exit 77) with the reason; scripts/install-deps.sh installs them.
# Works on any build tree: `tests/packaging/check.sh deb build/release .` checks the release one.
set -euo pipefail

check=$1
build=$(cd "$2" && pwd)
source_dir=$(cd "$3" && pwd)
work=$build/packaging-check
root=$work/root
usr=$root/usr

skip() {
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
need() {
  command -v "$1" > /dev/null || skip "$1 is not installed (scripts/install-deps.sh installs it)"
}
# The project's version, as CMakeLists.txt declares it.
project_version() {
  sed -n 's/^project(Kestrin VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt"
}
need_install() {
  [ -x "$usr/bin/kestrin-cli" ] || fail "no install tree in $root (the packaging.install test makes it)"
}
export ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen

case $check in
  install)
    rm -rf "$root"
    cmake --install "$build" --prefix "$usr" > /dev/null
    for f in bin/kestrin bin/kestrin-cli share/applications/kestrin.desktop \
      share/icons/hicolor/scalable/apps/kestrin.svg \
      share/metainfo/example.quillmere.kestrin.metainfo.xml \
      share/man/man1/kestrin.1.gz share/man/man1/kestrin-cli.1.gz \
      share/bash-completion/completions/kestrin-cli \
      share/doc/kestrin/copyright share/doc/kestrin/changelog.gz; do
      [ -f "$usr/$f" ] || fail "the install tree lacks $f"
    done
    ;;

  desktop)
    need desktop-file-validate
    need_install
    desktop-file-validate "$usr/share/applications/kestrin.desktop"
    # The validator passes a file without categories; the software centres sort by them.
    grep -qx 'Categories=.*\b2DGraphics;.*' "$usr/share/applications/kestrin.desktop" ||
      fail "the desktop entry lacks the 2DGraphics category"
    ;;

  metainfo)
    need appstreamcli
    need_install
    metainfo=$usr/share/metainfo/example.quillmere.kestrin.metainfo.xml
    appstreamcli validate --no-net "$metainfo"
    # The tree: the metainfo file together with the desktop entry it launches.
    appstreamcli validate-tree --no-net "$root"
    release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)
    [ "$release" = "$(project_version)" ] ||
      fail "the metainfo's latest release is '$release', the project's version $(project_version)"
    ;;

  man)
    need_install
    if command -v man > /dev/null; then
      render() { LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z "$1" 2>&1 > /dev/null; }
    elif command -v groff > /dev/null; then
      render() { zcat -f "$1" | groff -ww -z -K utf8 -Tutf8 -man 2>&1; }
    else
      skip "neither man nor groff is installed"
    fi
    for page in kestrin kestrin-cli; do
      gz=$usr/share/man/man1/$page.1.gz
      warnings=$(render "$gz")
      [ -z "$warnings" ] || fail "$page.1 renders with warnings: $warnings"
      # Every option the program's --help shows is in its page (roff writes a hyphen "\-").
      text=$(zcat "$gz" | sed 's/\\-/-/g')
      options=$("$usr/bin/$page" --help | grep -oE -- '(^|[ ,[|])--?[a-z][a-z-]*' | grep -oE -- '--?[a-z-]+' | sort -u)
      [ -n "$options" ] || fail "$page --help shows no option"
      for option in $options; do
        grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" <<< "$text" || fail "$page.1 does not mention $option"
      done
      version=$(zcat "$gz" | sed -n 's/^\.TH .*"Kestrin \([0-9.]*\)".*/\1/p')
      [ "$version" = "$(project_version)" ] ||
        fail "$page.1 is of version '$version', the project's is $(project_version)"
    done
    ;;

  completion)
    need bash
    need_install
    script=$usr/share/bash-completion/completions/kestrin-cli
    files=$work/completion
    rm -rf "$files" && mkdir -p "$files/sub dir" && touch "$files/a.png" "$files/B.JPG" "$files/notes.txt" "$files/two words.jpeg"
    # Prints the completions of a command line (its last word the one completed), one a line, sorted.
    complete_line() {
      (cd "$files" && bash --norc --noprofile -c '
        source "$0"
        registered=$(complete -p kestrin-cli) || exit 1
        function=${registered#*-F }; function=${function%% *}
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
        COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
        "$function" kestrin-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort' "$script" "$@")
    }
    expect() {
      local want=$1 got
      shift
      got=$(complete_line "$@")
      [ "$got" = "$want" ] || fail "completing '$*': got '${got//$'\n'/ }', expected '${want//$'\n'/ }'"
    }
    expect $'--output\n--output-dir' kestrin-cli correct --o
    expect $'--help\n--version' kestrin-cli --
    expect 'correct' kestrin-cli co
    expect $'--strip-metadata' kestrin-cli correct in.png --s
    # After -o any file, also a name with a space as one word; as an input only images and folders.
    expect $'B.JPG\na.png\nnotes.txt\nsub dir\ntwo words.jpeg' kestrin-cli correct in.png -o ''
    expect $'B.JPG\na.png\nsub dir\ntwo words.jpeg' kestrin-cli correct ''
    expect 'sub dir' kestrin-cli correct --auto --output-dir ''
    expect '' kestrin-cli correct in.png --eye ''
    # Every option of the program's --help is offered after "correct".
    offered=$(complete_line kestrin-cli correct -)
    for option in $("$usr/bin/kestrin-cli" --help | grep -oE -- '(^|[ [|])--?[a-z][a-z-]*' | grep -oE -- '--?[a-z-]+' | sort -u); do
      grep -qx -- "$option" <<< "$offered" || fail "completing 'kestrin-cli correct -' does not offer $option"
    done
    ;;

  deb)
    need cpack
    need dpkg-deb
    need dpkg-shlibdeps
    need lintian
    rm -rf "$work/deb"
    (cd "$build" && cpack -G DEB -B "$work/deb" > "$work/cpack.log") || {
      cat "$work/cpack.log"
      fail "cpack -G DEB failed"
    }
    version=$(project_version)
    deb=$work/deb/kestrin_${version}_$(dpkg --print-architecture).deb
    [ -f "$deb" ] || fail "cpack made no $deb"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
    # What Qt loads at run time, which dpkg-shlibdeps cannot see, and the libraries it can.
    depends=$(dpkg-deb -f "$deb" Depends | tr -d ' ' | tr ',' '\n' | sed 's/(.*//')
    for p in libqt6svg6 qt6-image-formats-plugins qt6-wayland qt6-translations-l10n fonts-ipafont-gothic \
      libqt6widgets6 libexiv2-27; do
      grep -qx -- "$p" <<< "$depends" || fail "the package does not depend on $p"
    done
    contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
    for f in ./usr/bin/kestrin ./usr/bin/kestrin-cli ./usr/share/doc/kestrin/copyright \
      ./usr/share/doc/kestrin/changelog.gz ./usr/share/metainfo/example.quillmere.kestrin.metainfo.xml \
      ./usr/share/man/man1/kestrin-cli.1.gz ./usr/share/bash-completion/completions/kestrin-cli; do
      grep -qx -- "$f" <<< "$contents" || fail "the package lacks $f"
    done
    # The changelog's latest entry is this version (Debian reads the version from it).
    top=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/kestrin/changelog.gz | zcat | head -n 1)
    [[ $top == "kestrin ($version) "* ]] || fail "the changelog starts '$top', not with version $version"
    # Information tags (lintian's "I:") do not fail the check; errors and warnings do.
    status=0
    report=$(lintian --fail-on error,warning "$deb" 2>&1) || status=$?
    grep -v 'running with root privileges' <<< "$report" || true
    [ "$status" -eq 0 ] || fail "lintian reports an error or a warning"
    ;;

  *)
    fail "unknown check '$check'"
    ;;
esac
echo "OK: $check"
