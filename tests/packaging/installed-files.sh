#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a scratch root, as a package would, and checks what
# landed there: the files a desktop and man(1) look for, the validators the
# desktop and AppStream tools use, and the programs themselves.
set -euo pipefail

build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }

id=org.vornak.CwDecoder
for f in usr/bin/vornak-decoder usr/bin/vornak-decode \
         usr/share/applications/$id.desktop \
         usr/share/icons/hicolor/scalable/apps/$id.svg \
         usr/share/metainfo/$id.metainfo.xml \
         usr/share/man/man1/vornak-decoder.1.gz usr/share/man/man1/vornak-decode.1.gz \
         usr/share/doc/vornak-decoder/README.md usr/share/doc/vornak-decoder/copyright \
         usr/share/doc/vornak-decoder/changelog.gz \
         usr/share/doc/vornak-decoder/examples/pass-2026-03-05.log; do
    [ -f "$root/$f" ] || fail "$f was not installed"
done

desktop-file-validate "$root/usr/share/applications/$id.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml"

# The desktop entry names what is installed: the program on PATH, an icon of
# the hicolor theme, and "Open with" for text logs.
grep -qx 'Exec=vornak-decoder %f' "$root/usr/share/applications/$id.desktop" || fail "Exec line"
grep -qx "Icon=$id" "$root/usr/share/applications/$id.desktop" || fail "Icon line"
grep -q '^MimeType=.*text/plain;' "$root/usr/share/applications/$id.desktop" || fail "MimeType line"

# Every manual page documents the exit statuses and is well-formed roff.
for page in vornak-decoder vornak-decode; do
    text=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" 2>&1) || fail "man $page"
    grep -q 'EXIT STATUS' <<<"$text" || fail "$page(1) has no EXIT STATUS"
    grep -q 'conf.ini\|\.csv' <<<"$text" || fail "$page(1) names no file it writes"
done

# The installed programs run from their new place, without a display.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/vornak-decoder" --version \
    | grep -q '^vornak-decoder ' || fail "installed vornak-decoder --version"
cp "$root/usr/share/doc/vornak-decoder/examples/pass-2026-03-05.log" "$root/pass.log"
"$root/usr/bin/vornak-decode" "$root/pass.log" >/dev/null || fail "installed vornak-decode"
[ -s "$root/pass.csv" ] || fail "installed vornak-decode wrote no CSV"
echo "installed files: all present and valid"
