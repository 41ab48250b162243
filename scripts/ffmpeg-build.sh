#!/usr/bin/env bash
# Builds FFmpeg and LAME from Debian 13's own source packages (fetched through
# this machine's apt sources and checked by apt against the archive's signed
# index), static, LGPL only, with just the parts the program's commands use:
#   windows  the ffmpeg.exe that ships beside sonarelo.exe, cross-compiled
#            with mingw-w64;
#   linux    the same FFmpeg for Linux (FFmpeg and LAME linked in, the C
#            library not), which starts in a few milliseconds where Debian's
#            own, linked to a few hundred libraries, takes over 100.
# Built once into the cache folder; prints the folder that holds the result
# (the program, the licences and FFMPEG-FUENTES.txt, the note of its sources).
#
# Usage: bash scripts/ffmpeg-build.sh windows|linux
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/env.sh"
target="${1:-}"
case "$target" in
  windows | linux) ;;
  *) echo "usage: scripts/ffmpeg-build.sh windows|linux" >&2; exit 2 ;;
esac

# What FFmpeg is made of, and why (docs/ffmpeg.md says the same).
components=(
  # Reading and writing files; "pipe" for the progress report on standard output.
  --enable-protocol=file,pipe
  # MP3 and MP4/M4A/MOV in; the same out, and "null" for the measuring pass.
  --enable-demuxer=mp3,mov
  --enable-muxer=mp3,mp4,ipod,mov,null
  # Every audio codec an MP3 or MP4 may carry.
  --enable-decoder=mp3,mp3float,mp2,mp2float,mp1,mp1float,aac,aac_fixed,aac_latm,ac3,ac3_fixed,eac3,alac,opus,flac,vorbis
  --enable-decoder=pcm_s16le,pcm_s16be,pcm_s24le,pcm_s24be,pcm_s32le,pcm_s32be,pcm_f32le,pcm_f32be,pcm_f64le,pcm_f64be,pcm_u8,pcm_s8,pcm_alaw,pcm_mulaw
  # Cover pictures and video are copied, but FFmpeg reads their parameters first.
  --enable-decoder=png,mjpeg,bmp,gif,h264,hevc,mpeg4
  # The two encoders of the leveling command; pcm_s16le feeds the null muxer.
  --enable-libmp3lame --enable-encoder=libmp3lame,aac,pcm_s16le
  --enable-parser=mpegaudio,aac,aac_latm,ac3,flac,opus,vorbis,h264,hevc,mpeg4video,png,mjpeg
  --enable-bsf=aac_adtstoasc,extract_extradata,h264_mp4toannexb,hevc_mp4toannexb,mpeg4_unpack_bframes,null
  # The meter and the gain, and what FFmpeg inserts around them.
  --enable-filter=ebur128,volume,aresample,aformat,anull,null,format,atrim,trim
  # PNG covers need zlib.
  --enable-zlib
)
if [ "$target" = windows ]; then
  options=(
    --target-os=mingw32 --arch=x86_64 --cross-prefix=x86_64-w64-mingw32-
    --cc=x86_64-w64-mingw32-gcc-posix --cxx=x86_64-w64-mingw32-g++-posix
    --pkg-config=false --enable-static --disable-shared --enable-w32threads
    --disable-everything --disable-autodetect --disable-doc --disable-debug --disable-network
    --disable-programs --enable-ffmpeg --disable-avdevice --disable-postproc
  )
  lame_host=(--host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix)
  program=ffmpeg.exe strip=x86_64-w64-mingw32-strip name=win64 system="Windows x86-64"
  ldflags="-static"
  # Set in config.h once configure has run. FFmpeg's configure turns bcrypt on
  # (for av_random_bytes) whenever the headers have it, with no option against
  # it; but bcrypt.dll is not one of Windows' KnownDLLs, so an ffmpeg.exe that
  # imports it would load whatever bcrypt.dll lies beside it (in Downloads,
  # say). Nothing our commands run asks for random bytes, and
  # av_get_random_seed falls back to its own seed without it.
  config_edits=(HAVE_BCRYPT=0)
else
  options=(
    --pkg-config=false --enable-static --disable-shared --enable-pthreads
    --disable-everything --disable-autodetect --disable-doc --disable-debug --disable-network
    --disable-programs --enable-ffmpeg --disable-avdevice --disable-postproc
  )
  lame_host=()
  program=ffmpeg strip=strip name=linux64 system="Linux x86-64"
  ldflags=""
  config_edits=()
  # The only library it links from the system besides the C library.
  if ! dpkg-query -W -f='${Status}' zlib1g-dev 2>/dev/null | grep -q 'install ok installed'; then
    if [ "$(id -u)" = 0 ]; then sudo=; else sudo=sudo; fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends zlib1g-dev >&2
  fi
fi
# LAME's configure drops autoconf's default flags and adds none of its own
# for today's gcc: without flags its encoder is built unoptimised (-O0) and
# encodes three to four times slower. -O2 as Debian's own package is built.
lame_flags=(CFLAGS=-O2)
# Put before every assembly file by nasm (in ffbuild/config.mak once configure
# has run; configure has no option for it): the code of each file starts on a
# 64-byte line. nasm aligns a file's code to 16 bytes only, so where its loops
# fall within the processor's 64-byte lines depended on the size of whatever
# the link put before it, although the sources align those loops for a file
# that starts on a line. In the Linux build, the inner loop of swresample's
# double-precision FMA3 resampler (the true-peak meter's upsampler, which is
# most of the meter's cost) fell across two lines and the loop ran about 17 %
# slower than in Debian's own libswresample, where it falls within one; the
# measuring command cost more processor time than with Debian's FFmpeg. The
# code is the same byte for byte, and so are the figures.
x86asm_before='SECTION .text align=64'
# The cache key: the configure lines, the edits after configure and this
# script's way of building.
key="$(printf '%s\n' "${options[@]}" "${components[@]}" "${lame_flags[@]}" "${config_edits[@]}" \
  "$x86asm_before" "build-1" | sha256sum | cut -c1-12)"

# The folder of this build is also noted in the cache, where a plain
# configure of the project finds it.
found() {
  echo "$1" >"$SONARELO_CACHE/ffmpeg-$name.current"
  echo "$1"
}

for done_dir in "$SONARELO_CACHE"/ffmpeg-$name-*-"$key"; do
  if [ -x "$done_dir/$program" ]; then
    found "$done_dir"
    exit 0
  fi
done

# One work folder per key: a build of another configuration never removes it.
work="$SONARELO_CACHE/ffmpeg-$name-build.$key"
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src" "$work/prefix"
mirror="$(bash "$here/apt-mirror.sh")"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main" \
  >"$work/apt/sources.list"
apt_opts=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
  -o APT::Sandbox::User=root -qq)
start=$SECONDS
echo "ffmpeg-$target: fetching Debian 13's FFmpeg and LAME sources" >&2
apt-get "${apt_opts[@]}" update >&2
(cd "$work/src" && apt-get "${apt_opts[@]}" source --download-only ffmpeg lame >&2)
dsc_ffmpeg="$(ls "$work"/src/ffmpeg_*.dsc)"
dsc_lame="$(ls "$work"/src/lame_*.dsc)"
# Debian versions without their epoch ("7:7.1.5-0+deb13u1" is 7.1.5-0+deb13u1).
v_ffmpeg="$(awk '/^Version:/ {sub(/^[0-9]+:/, "", $2); print $2}' "$dsc_ffmpeg")"
v_lame="$(awk '/^Version:/ {sub(/^[0-9]+:/, "", $2); print $2}' "$dsc_lame")"
# apt has checked them against the signed index; dpkg-source's own look for
# the uploader's signature (a keyring not installed here) only adds noise.
(cd "$work/src" && dpkg-source -q -x "$dsc_ffmpeg" ffmpeg >"$work/unpack.log" 2>&1 &&
  dpkg-source -q -x "$dsc_lame" lame >>"$work/unpack.log" 2>&1) || {
  cat "$work/unpack.log" >&2
  exit 1
}

jobs="$(nproc)"
echo "ffmpeg-$target: building LAME $v_lame" >&2
(cd "$work/src/lame" &&
  ./configure -q "${lame_host[@]}" "${lame_flags[@]}" \
    --prefix="$work/prefix" --enable-static --disable-shared --disable-frontend \
    --disable-decoder --disable-gtktest >"$work/lame.log" 2>&1 &&
  make -s -j"$jobs" >"$work/lame.log" 2>&1 && make -s install >>"$work/lame.log" 2>&1) || {
  tail -30 "$work/lame.log" >&2
  exit 1
}

echo "ffmpeg-$target: building FFmpeg $v_ffmpeg" >&2
configure_line=(./configure "${options[@]}" "${components[@]}"
  --extra-cflags="-I$work/prefix/include" --extra-ldflags="-L$work/prefix/lib $ldflags")
edit_config() {
  local edit name value
  for edit in "${config_edits[@]}"; do
    name="${edit%%=*}" value="${edit#*=}"
    sed -i "s/^#define $name [0-9]*\$/#define $name $value/" config.h
    grep -qx "#define $name $value" config.h || {
      echo "ffmpeg-$target: config.h has no $name to set" >&2
      return 1
    }
  done
  sed -i "s/^X86ASMFLAGS=.*/& --before '$x86asm_before'/" ffbuild/config.mak
  grep -qx "X86ASMFLAGS=.* --before '$x86asm_before'" ffbuild/config.mak || {
    echo "ffmpeg-$target: ffbuild/config.mak has no X86ASMFLAGS to add to" >&2
    return 1
  }
}
(cd "$work/src/ffmpeg" && "${configure_line[@]}" >"$work/configure.log" 2>&1 &&
  edit_config && make -j"$jobs" "$program" >"$work/make.log" 2>&1) || {
  tail -30 "$work/configure.log" "$work/make.log" >&2 2>/dev/null
  exit 1
}
if [ "$target" = windows ] &&
  x86_64-w64-mingw32-objdump -p "$work/src/ffmpeg/$program" | grep -qi 'DLL Name: bcrypt'; then
  echo "ffmpeg-$target: $program still imports bcrypt.dll" >&2
  exit 1
fi

out="$SONARELO_CACHE/ffmpeg-$name-$v_ffmpeg-lame$v_lame-$key"
rm -rf "$out.partial"
mkdir -p "$out.partial"
"$strip" -o "$out.partial/$program" "$work/src/ffmpeg/$program"
cp "$work/src/ffmpeg/COPYING.LGPLv2.1" "$out.partial/LICENCIA-FFmpeg.txt"
cp "$work/src/lame/COPYING" "$out.partial/LICENCIA-LAME.txt"
{
  echo "$program: FFmpeg $v_ffmpeg con LAME $v_lame, compilado para $system."
  echo
  echo "Fuentes: los paquetes fuente de Debian 13 (trixie) ffmpeg $v_ffmpeg y lame $v_lame"
  echo "(https://deb.debian.org/debian/pool/main/f/ffmpeg/ y https://deb.debian.org/debian/pool/main/l/lame/),"
  if [ "$target" = windows ]; then
    echo "desempaquetados con dpkg-source y compilados con el compilador cruzado mingw-w64."
  else
    echo "desempaquetados con dpkg-source y compilados con gcc."
  fi
  echo
  echo "LAME: ./configure${lame_host[0]:+ ${lame_host[0]}} ${lame_flags[*]} --enable-static --disable-shared --disable-frontend --disable-decoder"
  echo
  echo "FFmpeg:"
  printf '%s' "./configure"
  printf ' %s' "${options[@]}" "${components[@]}"
  echo " --extra-cflags=-I<LAME>/include --extra-ldflags=\"-L<LAME>/lib${ldflags:+ $ldflags}\""
  if [ "${#config_edits[@]}" -gt 0 ]; then
    echo
    echo "Después de ./configure, en config.h: ${config_edits[*]/=/ } (sin bcrypt.dll:"
    echo "ffmpeg.exe importa solo bibliotecas que Windows toma siempre de System32)."
  fi
  echo
  echo "Después de ./configure, en ffbuild/config.mak: X86ASMFLAGS con --before '$x86asm_before'"
  echo "(el código de cada archivo de ensamblador empieza en una línea de 64 bytes)."
  echo
  echo "Licencias: LGPL 2.1 o posterior (FFmpeg, sin partes GPL; LICENCIA-FFmpeg.txt),"
  echo "LGPL 2 o posterior (LAME; LICENCIA-LAME.txt). Las fuentes se obtienen de las"
  echo "direcciones de arriba o con «apt-get source ffmpeg=$v_ffmpeg lame=$v_lame» en Debian 13."
} >"$out.partial/FFMPEG-FUENTES.txt"
rm -rf "$out"
mv "$out.partial" "$out"
rm -rf "$work"
echo "ffmpeg-$target: built in $((SECONDS - start)) s: $out" >&2
found "$out"
