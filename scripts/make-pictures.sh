#!/usr/bin/env bash
# Draws the program's pictures into resources/: the logo of the window header
# and the program's icons. Run by hand after changing the design; the pictures
# it writes are committed, so the build needs no image tools.
#
# Every picture is drawn K times larger than its final size, with the shapes
# placed on whole final pixels, then averaged down K x K pixels at a time:
# edges come out anti-aliased and the small icons stay crisp.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$here/../resources"
readonly font=DejaVu-Sans-Bold
fonts="$(convert -list font)"
if ! grep -q "Font: $font\$" <<<"$fonts"; then
  echo "$0: the font $font is missing (Debian: fonts-dejavu-core)" >&2
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The product's strip colours, left to right, and the colour of the name.
readonly blue='0,98,226'
readonly red='230,25,40'
readonly ink='rgb(33,41,54)'
readonly K=16

# Same bytes on every run: no time stamps, no profiles, no comments.
readonly png_options=(-strip -define "png:exclude-chunks=date,time,tIME"
  +set date:create +set date:modify)

# gradient WIDTH: a WIDTH x 1 picture (plain PPM) from the blue to the red,
# mixed in OKLCH so that the middle stays vivid (violet, magenta) instead of
# the greyish purple that mixing the sRGB values gives.
gradient() {
  awk -v A="$blue" -v B="$red" -v W="$1" '
    function cbrt(x) { return x == 0 ? 0 : (x < 0 ? -exp(log(-x) / 3) : exp(log(x) / 3)) }
    function linear(c) { c /= 255; return c <= 0.04045 ? c / 12.92 : exp(2.4 * log((c + 0.055) / 1.055)) }
    function encode(c) {
      if (c <= 0) return 0
      if (c >= 1) return 255
      c = c <= 0.0031308 ? 12.92 * c : 1.055 * exp(log(c) / 2.4) - 0.055
      return int(c * 255 + 0.5)
    }
    function oklab(rgb, o,   c, r, g, b, l, m, s, a) {
      split(rgb, c, ",")
      r = linear(c[1]); g = linear(c[2]); b = linear(c[3])
      l = cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b)
      m = cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b)
      s = cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b)
      a = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s
      b = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s
      o["L"] = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s
      o["C"] = sqrt(a * a + b * b)
      o["h"] = atan2(b, a)
    }
    function srgb(L, a, b,   l, m, s) {
      l = (L + 0.3963377774 * a + 0.2158037573 * b) ^ 3
      m = (L - 0.1055613458 * a - 0.0638541728 * b) ^ 3
      s = (L - 0.0894841775 * a - 1.2914855480 * b) ^ 3
      return encode(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s) " " \
             encode(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s) " " \
             encode(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s)
    }
    BEGIN {
      oklab(A, p); oklab(B, q)
      pi = atan2(0, -1)
      # Turn the short way round the hue circle: through violet, not green.
      if (q["h"] - p["h"] > pi) q["h"] -= 2 * pi
      if (p["h"] - q["h"] > pi) q["h"] += 2 * pi
      print "P3"; print W, 1; print 255
      for (i = 0; i < W; i++) {
        t = W > 1 ? i / (W - 1) : 0
        t = t * t * (3 - 2 * t)
        L = p["L"] + (q["L"] - p["L"]) * t
        C = p["C"] + (q["C"] - p["C"]) * t
        h = p["h"] + (q["h"] - p["h"]) * t
        print srgb(L, C * cos(h), C * sin(h))
      }
    }'
}

# badge_shapes SIZE INSET RADIUS BAR_WIDTH GAP HEIGHT...: ImageMagick -draw
# primitives, one a line, at K times SIZE: first the rounded square (inset by
# INSET, corners of RADIUS), then one pill per HEIGHT, centred. Sizes are in
# final pixels with edges on pixel boundaries; ImageMagick centres pixel i
# on i, hence the half-pixel shift.
badge_shapes() {
  awk -v K="$K" -v args="$*" '
    function rect(x0, y0, x1, y1, r) {
      printf "roundrectangle %.2f,%.2f %.2f,%.2f %.2f,%.2f\n",
             x0 * K - 0.5, y0 * K - 0.5, x1 * K - 0.5, y1 * K - 0.5, r * K, r * K
    }
    BEGIN {
      n = split(args, a, " ")
      size = a[1]; inset = a[2]; radius = a[3]; width = a[4]; gap = a[5]
      rect(inset, inset, size - inset, size - inset, radius)
      bars = n - 5
      x = (size - bars * width - (bars - 1) * gap) / 2
      for (i = 6; i <= n; i++) {
        top = (size - a[i]) / 2
        rect(x, top, x + width, top + a[i], width / 2)
        x += width + gap
      }
    }'
}

# badge FILE SIZE INSET RADIUS BAR_WIDTH GAP HEIGHT...: the badge drawn at
# K times SIZE: the rounded square filled with the strip gradient, with white
# level bars inside.
badge() {
  local file="$1"
  shift
  local size="$1" inset="$2"
  local big=$((size * K)) side=$(((size - 2 * inset) * K))
  local shapes=() bars=()
  mapfile -t shapes < <(badge_shapes "$@")
  local shape
  for shape in "${shapes[@]:1}"; do bars+=(-draw "$shape"); done
  # The gradient spans the square itself, not the margin around it.
  gradient "$side" >"$work/gradient.ppm"
  convert \( "$work/gradient.ppm" -scale "${side}x${side}!" \
             -background none -gravity center -extent "${big}x${big}" \) \
    \( -size "${big}x${big}" xc:black -fill white -draw "${shapes[0]}" \) \
    -alpha off -compose CopyOpacity -composite -compose Over \
    -fill white "${bars[@]}" "PNG32:$file"
}

# shrink IN OUT: averages each K x K block of pixels into one.
shrink() {
  local w h
  w="$(identify -format '%w' "$1")"
  h="$(identify -format '%h' "$1")"
  convert "$1" -filter Box -resize "$((w / K))x$((h / K))!" "$2"
}

# The icons, one design per size so that small sizes keep few bars, each on
# whole pixels:  size inset radius bar-width gap bar-heights...
icon_designs=(
  "16 0 3 2 2 6 10 6"
  "24 1 5 2 3 8 14 8"
  "32 1 7 2 2 6 12 20 12 6"
  "48 2 10 4 4 10 20 30 20 10"
  "64 2 13 6 4 14 26 38 26 14"
  "128 4 27 12 7 28 52 76 52 28"
  "256 8 54 24 14 56 104 152 104 56"
)
for design in "${icon_designs[@]}"; do
  read -r -a d <<<"$design"
  badge "$work/icon-big.png" "${d[@]}"
  shrink "$work/icon-big.png" "$work/icon.png"
  convert "$work/icon.png" "${png_options[@]}" "PNG32:$out/icon-${d[0]}.png"
done

# The logo: the badge over the product's name, on white, drawn at twice the
# size of the window header's 126 x 96 box.
readonly logo_w=251 logo_h=192
badge "$work/badge.png" 116 0 25 11 7 26 48 70 48 26
convert -size $((logo_w * K))x$((logo_h * K)) xc:white \
  "$work/badge.png" -gravity North -geometry +0+$((12 * K)) -composite \
  -font "$font" -pointsize $((36 * K)) -kerning $((-1 * K)) -fill "$ink" \
  -gravity South -annotate +0+$((14 * K)) 'Sonarelo' \
  "$work/logo-big.png"
shrink "$work/logo-big.png" "$work/logo.png"
convert "$work/logo.png" -background white -alpha remove -alpha off "${png_options[@]}" \
  "PNG24:$out/logo.png"
