#!/usr/bin/env bash
# Installs a build into a temporary root, as a package would under /usr, and checks what the
# desktop finds there: a valid entry and metadata, its icon at both sizes, its program.
# Usage: check_install.sh <build dir>
set -euo pipefail

build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
usr=$root/usr

shopt -s nullglob
entries=("$usr"/share/applications/*.desktop)
metadata=("$usr"/share/metainfo/*.metainfo.xml)
shopt -u nullglob
[ ${#entries[@]} -eq 1 ] || { echo "FAIL: expected one desktop entry, found ${#entries[@]}" >&2; exit 1; }
[ ${#metadata[@]} -eq 1 ] || { echo "FAIL: expected one metainfo file, found ${#metadata[@]}" >&2; exit 1; }
entry=${entries[0]}
id=$(basename "$entry" .desktop)

desktop-file-validate "$entry" || fail "desktop-file-validate $(basename "$entry")"
appstreamcli validate --no-net "${metadata[0]}" || fail "appstreamcli validate"
# The tree as a whole: the metadata's launchable names the entry that is installed.
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "${metadata[0]}" ||
    fail "the metadata does not launch $id.desktop"

value() {
    sed -n "s/^$1=//p" "$entry" | head -n 1
}

# Docks tie a window to its entry by the class the window announces (tests/check_desktop_id.sh).
wmclass=$(value StartupWMClass)
[ "$wmclass" = "$id" ] || fail "StartupWMClass is '$wmclass', not $id"

icon=$(value Icon)
[ -n "$icon" ] || fail "the entry names no icon"
for size in 48 256; do
    png=$usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
    if [ ! -f "$png" ]; then
        fail "no ${size}x${size} icon $icon.png"
    elif ! file -b "$png" | grep -q "^PNG image data, $size x $size,"; then
        fail "$icon.png at ${size}x${size} is $(file -b "$png")"
    fi
done

program=$(value Exec)
program=${program%% *}
case $program in
/*) installed=$root$program ;;
*) installed=$usr/bin/$program ;;
esac
if [ -z "$program" ]; then
    fail "the entry names no program"
elif [ ! -f "$installed" ] || [ ! -x "$installed" ]; then
    fail "Exec=$program is not an installed program"
elif ! file -b "$installed" | grep -q "^ELF "; then
    fail "Exec=$program is $(file -b "$installed")"
fi

[ "$failures" -eq 0 ] || exit 1
echo "installed tree of $id is complete"
