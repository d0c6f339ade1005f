#!/bin/sh
# The installed plug-ins work from the prefix, and the LV2 bundle copied elsewhere (as to ~/.lv2)
# still finds the library where the system looks (here LD_LIBRARY_PATH stands in for /usr/lib).
#   live_install_test.sh BUILD_DIR
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --component runtime > "$work/install.log"
test -f "$prefix/lib/lv2/sonoloom-denoise.lv2/manifest.ttl"
test -f "$prefix/lib/lv2/sonoloom-denoise.lv2/sonoloom-denoise.ttl"
test -f "$prefix/lib/ladspa/sonoloom_denoise.so"
sox -n -r 48000 -b 16 -c 1 "$work/in.wav" synth 0.5 pinknoise vol 0.1
LV2_PATH=$prefix/lib/lv2 lv2apply -i "$work/in.wav" -o "$work/out.wav" \
  https://sonoloom.dev/lv2/denoise/mono
LADSPA_PATH=$prefix/lib/ladspa sox "$work/in.wav" "$work/out-ladspa.wav" \
  ladspa -l sonoloom_denoise sonoloom_denoise_mono 100 0 0 200 50 1 0
mkdir -p "$work/home/.lv2"
cp -r "$prefix/lib/lv2/sonoloom-denoise.lv2" "$work/home/.lv2/"
LV2_PATH=$work/home/.lv2 LD_LIBRARY_PATH=$prefix/lib lv2apply -i "$work/in.wav" \
  -o "$work/out-copy.wav" https://sonoloom.dev/lv2/denoise/mono
cmp "$work/out.wav" "$work/out-copy.wav"
echo "installed plug-ins: ok"
