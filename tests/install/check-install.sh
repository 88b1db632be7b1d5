#!/usr/bin/env bash
# Installs a built tree into a scratch prefix and checks that every file a desktop
# needs is where it belongs and says what the others expect of it: the program, the
# help page, the icons, the desktop entry and the metainfo. When CPack and dpkg-deb
# are present it also builds the Debian package and checks it carries the same files
# under /usr with the dependencies the program needs at run time.
#
# Usage: check-install.sh <build-dir> <source-dir>
set -uo pipefail

build=${1:?usage: check-install.sh <build-dir> <source-dir>}
source=${2:?usage: check-install.sh <build-dir> <source-dir>}
build=$(cd "$build" && pwd)
source=$(cd "$source" && pwd)

app_id=io.github.murkglass.Murkglass
icon_sizes=(16 32 48 64 128 256)

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok:   $*"; }
note() { echo "note: $*"; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

# Width and height from a PNG's IHDR chunk (bytes 16..23, big-endian).
png_size() {
    local w h
    w=$(od -An -tu1 -j16 -N4 "$1" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
    h=$(od -An -tu1 -j20 -N4 "$1" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
    echo "${w}x${h}"
}
is_png() { [[ $(od -An -tx1 -N8 "$1" | tr -d ' \n') == 89504e470d0a1a0a ]]; }

# Value of a key in the [Desktop Entry] group.
desktop_value() {
    awk -F= -v key="$2" '
        /^\[/ { group = $0; next }
        group == "[Desktop Entry]" && $1 == key { sub(/^[^=]*=/, ""); print; exit }' "$1"
}

# Lists the files (not folders) below a folder, relative to it, sorted.
list_files() { (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | sort); }

echo "== build tree"
if [[ -x $build/bin/murkglass ]]; then pass "bin/murkglass built"; else fail "bin/murkglass missing from the build tree"; fi
# The page is made from its source with the table of image formats filled in.
if [[ -f $build/bin/help/murkglasshelp.htm ]] && ! grep -q '@MURKGLASS' "$build/bin/help/murkglasshelp.htm" \
    && [[ $(grep -v '@MURKGLASS' "$source/resources/help/murkglasshelp.htm" | wc -l) -lt \
          $(wc -l < "$build/bin/help/murkglasshelp.htm") ]]; then
    pass "help page beside the built executable"
else
    fail "bin/help/murkglasshelp.htm missing or stale in the build tree"
fi

echo "== cmake --install --prefix <scratch>"
if ! cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log"
    fail "cmake --install failed"
    echo "$failures check(s) failed"
    exit 1
fi

bin=$prefix/bin/murkglass
help=$prefix/share/murkglass/help/murkglasshelp.htm
desktop=$prefix/share/applications/$app_id.desktop
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
svg=$prefix/share/icons/hicolor/scalable/apps/murkglass.svg

if [[ -f $bin && -x $bin ]]; then pass "bin/murkglass installed"; else fail "bin/murkglass not installed as an executable"; fi

# The program looks for the installed page relative to its own folder.
if cmp -s "$build/bin/help/murkglasshelp.htm" "$help"; then
    pass "help page at share/murkglass/help/murkglasshelp.htm"
else
    fail "help page missing or different at $help"
fi
if [[ -f $prefix/bin/../share/murkglass/help/murkglasshelp.htm ]]; then
    pass "help page reachable as ../share/murkglass/help/murkglasshelp.htm from bin/"
else
    fail "help page not reachable from bin/"
fi

# The page is opened by whatever browser the desktop has, possibly offline: it must
# stand alone, and its own links must lead somewhere.
if [[ -f $help ]]; then
    if grep -Eiq '<(script|link|img|iframe|object|embed)[^>]*(src|href)=' "$help" \
        || grep -Eiq 'url\(|@import' "$help"; then
        fail "help page loads outside resources"
    else
        pass "help page needs no outside resources"
    fi
    broken=0
    while read -r target; do
        if ! grep -q "id=\"$target\"" "$help"; then
            fail "help page link #$target has no target"
            broken=1
        fi
    done < <(grep -o 'href="#[^"]*"' "$help" | sed 's/href="#//; s/"$//' | sort -u)
    ((broken == 0)) && pass "help page's internal links all have targets"
    for topic in "Fit Image" "Session &gt; Login" "File &gt; Lock &gt; File" "File &gt; Unlock &gt; Directory" \
        "40-bit" "RC4" "Windows-1252" "trash" "Print Setup" "Use Strong Protection" "Argon2id" \
        "End Session When Idle"; do
        grep -q "$topic" "$help" || fail "help page does not mention \"$topic\""
    done
fi

for size in "${icon_sizes[@]}"; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/murkglass.png
    if [[ ! -f $png ]]; then
        fail "icon ${size}x${size} missing"
    elif ! is_png "$png"; then
        fail "icon ${size}x${size} is not a PNG"
    elif [[ $(png_size "$png") != "${size}x${size}" ]]; then
        fail "icon in ${size}x${size}/ is $(png_size "$png")"
    else
        pass "icon ${size}x${size}"
    fi
done
if [[ -f $svg ]] && grep -q '<svg' "$svg"; then pass "scalable icon"; else fail "scalable/apps/murkglass.svg missing"; fi

if [[ -f $desktop ]]; then
    pass "desktop entry at share/applications/$app_id.desktop"
    [[ $(desktop_value "$desktop" Type) == Application ]] || fail "desktop entry: Type is not Application"
    [[ $(desktop_value "$desktop" Name) == Murkglass ]] || fail "desktop entry: Name is not Murkglass"
    exec_cmd=$(desktop_value "$desktop" Exec)
    [[ -x $prefix/bin/${exec_cmd%% *} ]] || fail "desktop entry: Exec=$exec_cmd is not an installed program"
    # "Open with" and a double click in a file manager hand over the file.
    [[ " $exec_cmd " == *" %f "* || " $exec_cmd " == *" %U "* || " $exec_cmd " == *" %F "* || " $exec_cmd " == *" %u "* ]] \
        || fail "desktop entry: Exec=$exec_cmd does not take the file it is asked to open"
    icon_name=$(desktop_value "$desktop" Icon)
    [[ -f $prefix/share/icons/hicolor/scalable/apps/$icon_name.svg ]] || fail "desktop entry: Icon=$icon_name is not installed"
    categories=$(desktop_value "$desktop" Categories)
    [[ ";$categories" == *";Graphics;"* && ";$categories" == *";Viewer;"* ]] \
        || fail "desktop entry: Categories=$categories lacks Graphics or Viewer"
    mime=$(desktop_value "$desktop" MimeType)
    for type in image/jpeg image/gif image/bmp image/tiff image/png image/webp image/vnd.adobe.photoshop image/vnd.microsoft.icon; do
        [[ ";$mime" == *";$type;"* ]] || fail "desktop entry: MimeType lacks $type"
    done
    if command -v desktop-file-validate >/dev/null; then
        if out=$(desktop-file-validate "$desktop" 2>&1) && [[ -z $out ]]; then
            pass "desktop-file-validate"
        else
            echo "$out"
            fail "desktop-file-validate"
        fi
    else
        note "desktop-file-validate not installed (desktop-file-utils): skipped"
    fi
else
    fail "desktop entry missing at share/applications/$app_id.desktop"
fi

if [[ -f $metainfo ]]; then
    pass "metainfo at share/metainfo/$app_id.metainfo.xml"
    grep -q "<id>$app_id</id>" "$metainfo" || fail "metainfo: id is not $app_id"
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" \
        || fail "metainfo: launchable is not the installed desktop entry"
    ! grep -q '@[A-Z_]*@' "$metainfo" || fail "metainfo: unreplaced @VARIABLE@"
    if command -v appstreamcli >/dev/null; then
        if appstreamcli validate --no-net "$metainfo" >"$scratch/as.log" 2>&1; then
            pass "appstreamcli validate"
        else
            cat "$scratch/as.log"
            fail "appstreamcli validate"
        fi
    else
        note "appstreamcli not installed (appstream): skipped"
    fi
else
    fail "metainfo missing at share/metainfo/$app_id.metainfo.xml"
fi

# The installed copy must start on its own, away from the build tree: it keeps
# running until stopped, so still running after a few seconds is the pass.
if [[ -x $bin ]]; then
    home=$scratch/home
    mkdir -p "$home/.config" "$home/.local/share" "$scratch/cwd"
    (cd "$scratch/cwd" && HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
        QT_QPA_PLATFORM=offscreen timeout 4 "$bin" >"$scratch/run.log" 2>&1)
    rc=$?
    if ((rc == 124)); then
        pass "installed program starts and keeps running"
    else
        cat "$scratch/run.log"
        fail "installed program ended with status $rc within 4 s"
    fi
fi

echo "== Debian package"
if command -v cpack >/dev/null && command -v dpkg-deb >/dev/null && [[ -f $build/CPackConfig.cmake ]]; then
    if cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/deb" >"$scratch/cpack.log" 2>&1; then
        deb=$(find "$scratch/deb" -maxdepth 1 -name 'murkglass_*.deb' | head -n1)
    else
        deb=
    fi
    if [[ -z $deb ]]; then
        cat "$scratch/cpack.log"
        fail "cpack -G DEB made no package"
    else
        pass "cpack -G DEB made $(basename "$deb")"
        [[ $(dpkg-deb -f "$deb" Package) == murkglass ]] || fail "package name is not murkglass"
        [[ $(dpkg-deb -f "$deb" Section) == graphics ]] || fail "package section is not graphics"
        depends=$(dpkg-deb -f "$deb" Depends)
        needed=(qt6-qpa-plugins qt6-image-formats-plugins)
        # The linked libraries are found by dpkg-shlibdeps (dpkg-dev) when present.
        if command -v dpkg-shlibdeps >/dev/null; then
            needed+=(libqt6widgets6 libqt6printsupport6)
        else
            note "dpkg-shlibdeps not installed (dpkg-dev): library dependencies not checked"
        fi
        for dep in "${needed[@]}"; do
            [[ $depends == *"$dep"* ]] || fail "package does not depend on $dep (Depends: $depends)"
        done
        # Same files as the scratch install, placed under /usr.
        mkdir -p "$scratch/unpacked"
        dpkg-deb -x "$deb" "$scratch/unpacked"
        if diff <(list_files "$prefix") <(list_files "$scratch/unpacked/usr") >"$scratch/diff.log"; then
            pass "package holds the installed files under /usr"
        else
            cat "$scratch/diff.log"
            fail "package files differ from the installed files (< install, > package)"
        fi
        if [[ -n $(find "$scratch/unpacked" -mindepth 1 -maxdepth 1 ! -name usr) ]]; then
            fail "package installs outside /usr"
        fi
    fi
else
    note "cpack or dpkg-deb not available: package not checked"
fi

if ((failures > 0)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all installation checks passed"
