#!/bin/sh
# Installs the suite where a packager puts it: staged (DESTDIR) over a working install of the same
# prefix, and with a relative DESTDIR or prefix, which CMake takes from the current folder. Each
# row checks where the files land, that the files whose text names the prefix name it absolute
# and without the stage, and that the uninstall removes that install and nothing else.
# usage: check_install_places.sh <build tree> <work folder>
set -eu
build=$1
work=$(mkdir -p "$2" && cd "$2" && pwd)
rm -rf "$work"/*

fail() { echo "$*"; exit 1; }
# The install, from the folder given, under a time-out: a walk that never ends must fail the row.
install_from() {
    (cd "$1" && shift && timeout 300 "$@" >/dev/null) || fail "install failed or hung (status $?): $*"
}
uninstall() { cmake --build "$build" --target uninstall >/dev/null; }
# Every file and link below a folder with its content, to compare a prefix before and after.
snapshot() { (cd "$1" && find . -type f -exec md5sum {} + | sort; find . | sort); }

# <files' place> <prefix it names>: the suite is there, and its configured files name the prefix.
check_landed() {
    [ -f "$1/lib/zorvin/libZvIAPI.so" ] || fail "nothing installed in $1"
    [ -f "$1/share/doc/zorvin/README.md" ] && [ -f "$1/share/doc/zorvin/docs/images/ipconfig.png" ] ||
        fail "no README and user guides in $1/share/doc/zorvin"
    grep -qF ". \"$2/lib/zorvin/zorvin-env.sh\"" "$1/etc/profile.d/zorvin.sh" ||
        fail "profile script names another place: $(cat "$1/etc/profile.d/zorvin.sh")"
    grep -qxF "Exec=\"$2/bin/ZorvinView\"" "$1/share/applications/ZorvinView.desktop" ||
        fail "desktop entry starts another program: $(grep Exec "$1/share/applications/ZorvinView.desktop")"
    hints=$(desktop-file-validate "$1"/share/applications/*.desktop)
    [ -z "$hints" ] || fail "$hints"
}

# <DESTDIR> <how the last install went>: an uninstall with a DESTDIR the last install did not use
# is refused, and removes nothing.
refused_for() {
    said=$(DESTDIR="$1" cmake --build "$build" --target uninstall 2>&1) && fail "uninstall with DESTDIR $1 ran"
    # CMake wraps an error's lines: compare the words.
    said=$(echo "$said" | tr -s ' \n' '  ')
    case $said in
        *"DESTDIR '$1' holds no install of this build tree (the last install $2): remove the stage folder instead"*) ;;
        *) fail "uninstall with DESTDIR $1: $said" ;;
    esac
}

# Staged over a working install of the same prefix: the uninstall, with DESTDIR unset or the
# same stage, removes the stage's files and leaves the working install byte for byte.
real="$work/real"
stage="$work/stage"
cmake --install "$build" --prefix "$real" >/dev/null
before=$(snapshot "$real")
refused_for "$stage" "was not staged"
[ "$(snapshot "$real")" = "$before" ] || fail "a refused uninstall changed the working install"
DESTDIR="$stage" cmake --install "$build" --prefix "$real" >/dev/null
check_landed "$stage$real" "$real"
refused_for "$work/other" "was staged in '$stage'"
[ -f "$stage$real/lib/zorvin/libZvIAPI.so" ] || fail "a refused uninstall removed files"
uninstall
[ ! -e "$stage" ] || fail "left in the stage: $(cd "$stage" && find . | tr '\n' ' ')"
[ "$(snapshot "$real")" = "$before" ] || fail "the staged uninstall changed the working install"
DESTDIR="$stage" cmake --install "$build" --prefix "$real" >/dev/null
DESTDIR="$stage" cmake --build "$build" --target uninstall >/dev/null
[ ! -e "$stage" ] || fail "left in the stage after an uninstall with its DESTDIR"
[ "$(snapshot "$real")" = "$before" ] || fail "the staged uninstall changed the working install"
rm -rf "$real"

# Relative forms, from a folder of their own: <name> <DESTDIR> <prefix> <files' place> <prefix
# the files name>, the places below that folder.
here="$work/here"
mkdir -p "$here/sub"
while IFS='|' read -r name destdir prefix landed named; do
    install_from "$here/sub" env DESTDIR="$destdir" cmake --install "$build" --prefix "$prefix"
    check_landed "$here/$landed" "${named:-$here/$landed}"
    # The uninstall runs in the build tree, not in the folder the install ran from.
    uninstall
    left=$(cd "$here" && find . | sort | tr '\n' ' ')
    [ "$left" = ". ./sub " ] || fail "$name: left after uninstall: $left"
done <<ROWS
relative DESTDIR|stage|/usr|sub/stage/usr|/usr
relative DESTDIR above|../stage|/opt/zorvin|stage/opt/zorvin|/opt/zorvin
relative prefix||relp|sub/relp|
relative prefix above||../relx|relx|
ROWS
echo "staged and relative installs land where CMake puts them and uninstall alone"
