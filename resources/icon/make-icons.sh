#!/bin/sh
# Regenerates the program's icons from app.svg: ../app.ico (16, 24, 32, 48 and 64 pixels) for
# the window, and the hicolor PNGs (16 to 256 pixels) that the Debian package installs as
# share/icons/hicolor/<size>x<size>/apps/firmware-flasher.png.
#
# The window icon keeps to small sizes on purpose: Qt decodes every image of an ICO file when
# the window takes it, and a 256-pixel image made that a sixth of the program's start-up.
#
# Needs ImageMagick's `convert` (Debian: apt install imagemagick; librsvg2-bin gives it a
# finer SVG renderer but is optional). The build does not run this script: the generated
# files are committed, so building needs no ImageMagick.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
sizes="16 32 48 64 128 256"
ico_sizes="16 24 32 48 64"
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
