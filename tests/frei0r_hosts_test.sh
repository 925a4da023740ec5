#!/usr/bin/env bash
# Runs every plugin in one video tool (ffmpeg, gstreamer or melt) on a short
# clip, and once more with the faces circled, and checks that the frames are
# byte for byte the renderer's on the same clip.
# Usage: frei0r_hosts_test.sh HOST RENDERER PLUGIN_DIR CASCADE CLIP_PICTURE EFFECT...
set -euo pipefail
host=$1 render=$2 plugins=$3 cascade=$4 picture=$5
shift 5
effects=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export FREI0R_PATH=$plugins PLIX_CASCADE=$cascade
export GST_REGISTRY=$work/gst-registry.bin  # the plugins found here, not in the user's cache

# 160 pixels wide: ffmpeg 5.1's frei0r filter hands over padded rows unless a
# row is a multiple of 64 bytes. GStreamer and MLT get RGB frames, which their
# own conversions pass through unchanged; ffmpeg gets YUV, which its scale filter
# converts as the renderer does with these flags.
clip=$work/clip.avi yuv=$work/clip-yuv.mkv
ffmpeg -v error -loop 1 -i "$picture" -frames:v 3 -r 10 -vf scale=160:120 -c:v rawvideo -pix_fmt bgr24 "$clip"
ffmpeg -v error -i "$clip" -c:v ffv1 -pix_fmt yuv420p "$yuv"
[ "$host" = ffmpeg ] && input=$yuv || input=$clip

# Raw BGR frames of a video.
frames() { ffmpeg -v error -i "$1" -f rawvideo -pix_fmt bgr24 "$2"; }

# The cases: each effect, then swirl with the faces circled.
cases=("${effects[@]}" swirl+faces)
for c in "${cases[@]}"; do
  name=${c%+faces}
  options=(--effect "$name")
  [ "$c" = "$name" ] || options+=(--faces --cascade "$cascade")
  "$render" --quiet --lossless "${options[@]}" "$input" "$work/$c-renderer.mkv"
  frames "$work/$c-renderer.mkv" "$work/$c.expected"
done
if cmp -s "$work/swirl.expected" "$work/swirl+faces.expected"; then
  echo "no face found in the clip: the faces case shows nothing" >&2
  exit 1
fi

case $host in
  ffmpeg)
    for c in "${cases[@]}"; do
      name=${c%+faces} faces=n
      [ "$c" = "$name" ] || faces=y
      ffmpeg -v error -i "$input" -vf "scale=flags=bilinear+accurate_rnd,format=bgra,frei0r=plix-$name:$faces" \
        -f rawvideo -pix_fmt bgr24 "$work/$c.actual"
    done
    ;;
  gstreamer)
    for c in "${cases[@]}"; do
      name=${c%+faces} faces=false
      [ "$c" = "$name" ] || faces=true
      gst-launch-1.0 -q filesrc location="$input" ! avidemux ! videoconvert ! video/x-raw,format=BGRA \
        ! "frei0r-filter-plix-$name" faces=$faces ! videoconvert ! video/x-raw,format=BGR \
        ! filesink location="$work/$c.actual"
    done
    ;;
  melt)
    # One run for every case, each a cut of the clip with its own filter: melt takes seconds to start.
    # Its threads property stays unset, or the effects would see the frame in bands.
    arguments=()
    for c in "${cases[@]}"; do
      name=${c%+faces} faces=0
      [ "$c" = "$name" ] || faces=1
      arguments+=("$input" -attach-clip "frei0r.plix-$name" faces=$faces)
    done
    melt -quiet "${arguments[@]}" -consumer "avformat:$work/melt.mkv" vcodec=ffv1 pix_fmt=bgr0 an=1 real_time=0 \
      terminate_on_pause=1 >/dev/null
    frames "$work/melt.mkv" "$work/melt.actual"
    # The cuts follow each other: split the frames back into the cases.
    bytes=$(stat -c %s "$work/${cases[0]}.expected")
    if [ "$(stat -c %s "$work/melt.actual")" -ne $((${#cases[@]} * bytes)) ]; then
      echo "melt: $(stat -c %s "$work/melt.actual") bytes of frames, not ${#cases[@]} x $bytes" >&2
      exit 1
    fi
    for i in "${!cases[@]}"; do
      tail -c +$((i * bytes + 1)) "$work/melt.actual" | head -c "$bytes" >"$work/${cases[$i]}.actual"
    done
    ;;
  *)
    echo "unknown host $host" >&2
    exit 2
    ;;
esac

status=0
for c in "${cases[@]}"; do
  if ! cmp "$work/$c.expected" "$work/$c.actual"; then
    echo "$host: plix-$c differs from the renderer" >&2
    status=1
  fi
done
exit $status
