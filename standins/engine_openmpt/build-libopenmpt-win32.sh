#!/usr/bin/env bash
# Cross-builds libopenmpt from Debian's source package as a static 32-bit
# Windows library (mingw-w64, posix threads), with no optional codecs and
# without openmpt123, the examples and the tests.
#
#   build-libopenmpt-win32.sh OUTDIR
#
# Result: OUTDIR/prefix/{include/libopenmpt, lib/libopenmpt.a,
# share/doc/libopenmpt/LICENSE}.  The source is the one unpacked by
# install-deps.sh under $LIBOPENMPT_SOURCE_ROOT (default
# /usr/local/src/libopenmpt); without it `apt-get source` fetches it into
# OUTDIR.  Idempotent: once OUTDIR/prefix/.complete names the source and
# flags built, a run only reinstalls files that have gone missing (after `make clean`) and
# otherwise returns at once.  The build takes about 10 CPU-minutes.
set -eu

outdir=$(mkdir -p "$1" && cd "$1" && pwd)
prefix=$outdir/prefix
work=$outdir/build
stamp=$prefix/.complete
installed=("$prefix/lib/libopenmpt.a" "$prefix/include/libopenmpt/libopenmpt.h" "$prefix/share/doc/libopenmpt/LICENSE")
source_root=${LIBOPENMPT_SOURCE_ROOT:-/usr/local/src/libopenmpt}
# Optimised, without debug information: the archive goes whole into MPP.DLL.
flags="-O2"
jobs=${LIBOPENMPT_JOBS:-$(nproc)}
[ "$jobs" -gt 8 ] && jobs=8

all_installed() {
    for f in "${installed[@]}"; do [ -f "$f" ] || return 1; done
}

find_source() {
    local dir
    for dir in "$source_root"/libopenmpt-*/ "$outdir"/src/libopenmpt-*/; do
        [ -x "$dir/configure" ] && { (cd "$dir" && pwd); return 0; }
    done
    return 1
}

if ! source=$(find_source); then
    mkdir -p "$outdir/src"
    (cd "$outdir/src" && apt-get source libopenmpt)
    source=$(find_source)
fi

# The source and build folders do not reach the archive: file names in the
# code (libopenmpt's diagnostics name their source file) are relative to the
# source package's own folder, so that two build trees give the same bytes.
flags="$flags -ffile-prefix-map=$source=$(basename "$source") -ffile-prefix-map=$work=."
built="$source $flags"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$built" ]; then
    all_installed && exit 0
    # Built before; only the installed files went missing.
    env -u MAKEFLAGS -u MFLAGS make -C "$work" install >/dev/null 2>&1 && all_installed && exit 0
fi

echo "libopenmpt: cross-building $source for i686-w64-mingw32 (static), $jobs jobs"
rm -rf "$work" "$prefix"
mkdir -p "$work"
cd "$work"
# No host pkg-config files: the optional libraries stay out.
PKG_CONFIG_LIBDIR= PKG_CONFIG_PATH= "$source/configure" \
    --host=i686-w64-mingw32 \
    CC=i686-w64-mingw32-gcc-posix CXX=i686-w64-mingw32-g++-posix CFLAGS="$flags" CXXFLAGS="$flags" \
    --prefix="$prefix" \
    --enable-static --disable-shared \
    --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc \
    --without-zlib --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile \
    --without-pulseaudio --without-portaudio --without-portaudiocpp --without-sdl2 \
    --without-sndfile --without-flac \
    >configure.log 2>&1 || { tail -40 configure.log >&2; exit 1; }
env -u MAKEFLAGS -u MFLAGS make -j"$jobs" >make.log 2>&1 || { tail -40 make.log >&2; exit 1; }
env -u MAKEFLAGS -u MFLAGS make install >install.log 2>&1 || { tail -40 install.log >&2; exit 1; }
all_installed
echo "$built" >"$stamp"
echo "libopenmpt: installed in $prefix"
