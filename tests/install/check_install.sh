#!/bin/sh
# Installs the suite into a fresh prefix, then builds the examples against that prefix alone, the
# way the README says (pkg-config, and the CMake package), and grabs frames with each of them from
# one simulated camera, with only what the prefix's profile script sets.
# usage: check_install.sh <build tree> <source tree> <work folder>
set -eu
build=$1
source=$2
work=$3
prefix="$work/prefix"
rm -rf "$work"
mkdir -p "$work/home" "$prefix/share"
echo "not the suite's" >"$prefix/share/theirs"
cmake --install "$build" --prefix "$prefix" >/dev/null
sh "$source/tests/install/check_run_paths.sh" "$prefix" "$prefix/lib/zorvin" "$build"

# Nothing of the build tree may reach the programs: a clean environment, then the profile script.
in_prefix() {
    env -i PATH=/usr/bin:/bin HOME="$work/home" ZV_U3V_USB=0 ZV_GIGE_ADAPTERS= ZV_SIM_U3V=1 \
        PKG_CONFIG_PATH="$prefix/lib/pkgconfig" \
        sh -c '. "$1/etc/profile.d/zorvin.sh" && shift && exec "$@"' sh "$prefix" "$@"
}

in_prefix sh -c 'cc -std=c99 -Wall -Wextra -Werror "$1" $(pkg-config --cflags --libs ZvIAPI) -o "$2"' \
    sh "$source/examples/grab.c" "$work/grab"
in_prefix sh -c 'c++ -std=c++98 -pedantic -Wall -Wextra -Wold-style-cast -Werror "$1" $(pkg-config --cflags --libs ZvIAPI) -o "$2"' \
    sh "$source/examples/grab_cpp98.cpp" "$work/grab_cpp98"
in_prefix "$work/grab"
in_prefix "$work/grab_cpp98"

# A user without a home folder (a service account): the profile script prints nothing, and the
# programs find their cache in the temporary folder. A home below a plain file cannot be made,
# also by root; an empty or unset HOME is no home (not the machine's root folder).
: > "$work/plain-file"
mkdir -p "$work/tmp"
for home in "HOME=$work/plain-file/home" HOME= unset; do
    case $home in unset) set -- ;; *) set -- "$home" ;; esac
    messages=$(env -i PATH=/usr/bin:/bin "$@" TMPDIR="$work/tmp" ZV_U3V_USB=0 ZV_GIGE_ADAPTERS= ZV_SIM_U3V=1 \
        sh -c '. "$1/etc/profile.d/zorvin.sh" 2>&1 && echo "cache $ZV_U3V_CACHE_DIR" && "$2" >/dev/null' \
        sh "$prefix" "$work/grab")
    [ "$messages" = "cache $work/tmp/zorvin-cache-$(id -u)" ] || { echo "profile script with $home: $messages"; exit 1; }
done

in_prefix cmake -S "$source/examples" -B "$work/examples" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
in_prefix cmake --build "$work/examples" >/dev/null
in_prefix "$work/examples/grab_cpp98"

# The launchers find their programs: the installer refuses an unknown switch with its own status.
status=0
in_prefix "$prefix/bin/ZvDriverInstall" --help >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ]

# The installer finds nothing to install on Linux, and leaves the suite's folder as it was.
status=0
said=$(in_prefix "$prefix/bin/ZvDriverInstall" 2>&1) || status=$?
case $status:$said in 0:"Nothing to install: "*) ;; *) echo "installer run ($status): $said"; exit 1 ;; esac

# The desktop entries pass the freedesktop checks, hints included.
hints=$(desktop-file-validate "$prefix"/share/applications/*.desktop)
[ -z "$hints" ] || { echo "$hints"; exit 1; }

# Uninstalled, nothing of the suite is left: only what was there before the install.
cp "$prefix/etc/profile.d/zorvin.sh" "$work/profile-copy.sh"
cmake --build "$build" --target uninstall >/dev/null
left=$(cd "$prefix" && find . | sort | tr '\n' ' ')
[ "$left" = ". ./share ./share/theirs " ] || { echo "left after uninstall: $left"; exit 1; }
# The copy the README has the user put into /etc/profile.d outlives the uninstall: a login shell
# under dash still runs through it.
status=0
said=$(env -i PATH=/usr/bin:/bin HOME="$work/home" dash -c '. "$1"; echo logged in' sh "$work/profile-copy.sh" 2>&1) ||
    status=$?
[ "$status:$said" = "0:logged in" ] || { echo "login after the uninstall ($status): $said"; exit 1; }

# Under a prefix with a blank, each desktop entry starts its launcher: Exec holds one argument.
spaced="$work/a prefix"
cmake --install "$build" --prefix "$spaced" >/dev/null
for entry in "$spaced"/share/applications/*.desktop; do
    command=$(sed -n 's/^Exec=//p' "$entry")
    eval "set -- $command"
    [ "$#" -eq 1 ] && [ -x "$1" ] || { echo "$entry: Exec=$command"; exit 1; }
done
cmake --build "$build" --target uninstall >/dev/null
[ ! -e "$spaced" ] || { echo "left after uninstall: $spaced"; exit 1; }
echo "installed suite builds and grabs, and uninstalls"
