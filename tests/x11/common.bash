# Sourced by the real-window tests: a private work folder that goes at exit together with the
# processes the test started (their ids in `started`), the program's environment inside that
# folder, fail(), a Python that has PIL, and frame(), the main window's id.
source "$(dirname "${BASH_SOURCE[0]}")/work_folder.bash"
export QT_QPA_PLATFORM=xcb HOME="$work/home" TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$TMPDIR" && mkdir -m 700 "$XDG_RUNTIME_DIR"
# The Debian interpreter carries PIL (python3-pil); a python3 earlier on PATH may not.
py=python3
if ! "$py" -c 'import PIL' 2>/dev/null; then py=/usr/bin/python3; fi
# The id of the top-level window whose title ends with the application title.
frame() { xwininfo -root -tree 2>/dev/null | grep ' - ケストリン"' | head -1 | awk '{print $1}' || true; }
