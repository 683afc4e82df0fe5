#!/bin/sh
# Regenerates the program's icons from app.svg: ../app.ico (16, 24, 32, 48, 64 and 256 pixels),
# and the hicolor PNGs (16 to 256 pixels) that the Debian package installs as
# share/icons/hicolor/<size>x<size>/apps/firmware-flasher.png.
#
# app.ico is the executables' icon on Windows (Explorer's large icons take the 256-pixel image,
# which ImageMagick stores PNG-compressed, as Windows expects for that size) and the window's
# icon. The window takes only the images up to 64 pixels (set_window_icon in app/startup.cpp
# reads their sizes first): decoding the 256-pixel image made a sixth of the start-up.
#
# Needs ImageMagick's `convert` with librsvg's SVG renderer (Debian: apt install imagemagick
# librsvg2-bin; without rsvg-convert Debian's ImageMagick cannot read the SVG). The build does
# not run this script: the generated files are committed, so building needs no ImageMagick.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
sizes="16 32 48 64 128 256"
ico_sizes="16 24 32 48 64 256"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Render once, large, then scale down: small sizes stay crisp and every size matches.
convert -background none -density 384 "$here/app.svg" -resize 1024x1024 "$work/big.png"
pngs=""
for size in $sizes; do
    mkdir -p "$here/hicolor/${size}x${size}"
    out="$here/hicolor/${size}x${size}/firmware-flasher.png"
    convert "$work/big.png" -filter Lanczos -resize "${size}x${size}" -depth 8 -strip \
        -define png:exclude-chunks=date,time "$out"
    pngs="$pngs $out"
done
ico_pngs=""
for size in $ico_sizes; do
    convert "$work/big.png" -filter Lanczos -resize "${size}x${size}" -depth 8 -strip \
        "$work/ico-$size.png"
    ico_pngs="$ico_pngs $work/ico-$size.png"
done
# shellcheck disable=SC2086 # the list of PNGs is meant to split into words
convert $ico_pngs "$here/../app.ico"
echo "made $here/../app.ico ($ico_sizes) and hicolor/<size>/firmware-flasher.png ($sizes)"
