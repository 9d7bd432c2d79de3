#!/usr/bin/env bash
# Installs a build into a temporary root, as a package would under /usr, and checks what the
# desktop finds there: a valid entry and metadata, its icon as a drawing and at two sizes, its
# program; and what Debian wants beside it: a manual page without warnings, the copyright file
# in the machine-readable format, the changelog. The entry and the metadata are found in Chinese
# too, and the metadata's newest release is this version.
# Usage: check_install.sh <build dir> <project version>
set -euo pipefail

build=$1
version=$2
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
    awk -v key="$1" 'index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }' "$entry"
}

# A search in either language finds the entry: "串口" (serial port) in Chinese and in English.
for key in 'Name[zh_CN]' 'GenericName[zh_CN]' 'Comment[zh_CN]' Keywords 'Keywords[zh_CN]'; do
    [ -n "$(value "$key")" ] || fail "the entry has no $key"
done
for key in Keywords 'Keywords[zh_CN]'; do
    for word in 串口 调试 网络 TCP UDP serial; do
        value "$key" | tr ';' '\n' | grep -qx "$word" ||
            fail "$key has no $word"
    done
done
grep -q '<name xml:lang="zh_CN">' "${metadata[0]}" || fail "the metadata has no Chinese name"
grep -q '<summary xml:lang="zh_CN">' "${metadata[0]}" || fail "the metadata has no Chinese summary"
grep -q '<keyword xml:lang="zh_CN">串口</keyword>' "${metadata[0]}" ||
    fail "the metadata has no Chinese keyword 串口"

# Software centres show the newest release first; it is the one installed.
newest=$(grep -o '<release [^>]*>' "${metadata[0]}" | head -n 1 || true)
[[ "$newest" =~ version=\"([^\"]+)\"\ date=\"[0-9]{4}-[0-9]{2}-[0-9]{2}\" ]] ||
    fail "the metadata has no dated release: '${newest}'"
[ "${BASH_REMATCH[1]:-}" = "$version" ] ||
    fail "the metadata's newest release is '${BASH_REMATCH[1]:-}', not $version"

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

svg=$usr/share/icons/hicolor/scalable/apps/$icon.svg
if [ ! -f "$svg" ]; then
    fail "no scalable icon $icon.svg"
elif ! file -b "$svg" | grep -q "^SVG Scalable Vector Graphics image"; then
    fail "$icon.svg is $(file -b "$svg")"
fi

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

manual=$usr/share/man/man1/$(basename "$program").1.gz
if [ ! -f "$manual" ]; then
    fail "no manual page for $program"
else
    # Warnings of the formatter, as Debian's tools ask for them.
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$manual" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "the manual page warns: $warnings"
fi

doc=$usr/share/doc/$(basename "$program")
head -n 1 "$doc/copyright" 2>/dev/null |
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
    fail "no machine-readable copyright file in $doc"
gzip -t "$doc/changelog.gz" 2>/dev/null || fail "no compressed changelog in $doc"

[ "$failures" -eq 0 ] || exit 1
echo "installed tree of $id is complete"
