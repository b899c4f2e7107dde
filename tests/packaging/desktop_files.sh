#!/usr/bin/env bash
# desktop_files.sh validate SOURCE_DIR VERSION: the desktop entry and the AppStream metadata in
#   SOURCE_DIR pass desktop-file-validate and appstreamcli (exit 77 when neither is installed),
#   and the newest release of the metadata is VERSION.
# desktop_files.sh install BUILD_DIR: "cmake --install" into a temporary prefix installs the
#   programs, the desktop entry, the icons and the metadata, and nothing of the stand-ins.
set -euo pipefail
id=com.quillmoor.tessaly

validate() {
    local dir=$1 version=$2 ran=0
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$dir/$id.desktop"
        ran=1
    fi
    if command -v appstreamcli >/dev/null; then
        appstreamcli validate --no-net --strict "$dir/$id.metainfo.xml"
        ran=1
    fi
    # The first <release> is the newest; it names the version being built.
    local newest
    newest=$(grep -o '<release version="[^"]*"' "$dir/$id.metainfo.xml" | head -n1 | cut -d'"' -f2)
    if [[ "$newest" != "$version" ]]; then
        echo "newest release in the metadata is \"$newest\", the project's version is \"$version\"" >&2
        return 1
    fi
    if [[ $ran -eq 0 ]]; then
        echo "skipped: neither desktop-file-validate nor appstreamcli is installed"
        return 77
    fi
}

install_layout() {
    local build=$1
    prefix=$(mktemp -d)
    trap 'rm -rf "$prefix"' EXIT
    cmake --install "$build" --prefix "$prefix" >/dev/null
    local expected=(
        bin/tessaly bin/tessaly-print bin/tessaly-badge
        "share/applications/$id.desktop"
        "share/metainfo/$id.metainfo.xml"
        "share/icons/hicolor/scalable/apps/$id.svg"
    )
    if command -v rsvg-convert >/dev/null; then
        for size in 16 24 32 48 64 128 256 512; do
            expected+=("share/icons/hicolor/${size}x$size/apps/$id.png")
        done
    fi
    local missing=0
    for file in "${expected[@]}"; do
        [[ -s "$prefix/$file" ]] || { echo "not installed: $file" >&2; missing=1; }
    done
    for program in tessaly tessaly-print tessaly-badge; do
        [[ -x "$prefix/bin/$program" ]] || { echo "not executable: bin/$program" >&2; missing=1; }
    done
    # Exactly what is listed, nothing more (no stand-ins, no test programs).
    local extra
    extra=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort | comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
    if [[ -n "$extra" ]]; then
        echo "installed but not expected:" >&2
        echo "$extra" >&2
        missing=1
    fi
    if command -v file >/dev/null; then
        for size in 16 512; do
            local png="$prefix/share/icons/hicolor/${size}x$size/apps/$id.png"
            [[ ! -e "$png" ]] || file "$png" | grep -q "$size x $size" ||
                { echo "wrong size: $(file "$png")" >&2; missing=1; }
        done
    fi
    return $missing
}

case ${1:-} in
validate) validate "$2" "$3" ;;
install) install_layout "$2" ;;
*) echo "usage: $0 validate SOURCE_DIR VERSION | install BUILD_DIR" >&2; exit 2 ;;
esac
