#!/usr/bin/env bash
# The plugins in the video tools themselves, against the renderer.
#
#   frei0r_hosts_test.sh renderer DIR RENDERER CASCADE PICTURE EFFECT...
# makes two short clips of PICTURE in DIR and the renderer's frames of each
# effect on them, and of the cases that circle the faces (+faces) or follow
# them (+follow);
#   frei0r_hosts_test.sh ffmpeg|gstreamer|melt DIR PLUGIN_DIR CASCADE
# runs every plugin in that tool on the same clip and checks that its frames
# are byte for byte the renderer's.
set -euo pipefail
host=$1 dir=$2

# A case's effect, and whether it circles the faces and follows them.
effect_of() { echo "${1%%+*}"; }
has() { [[ "+${1#*+}+" == *"+$2+"* && "$1" == *+* ]]; }

# Raw BGR frames of a video.
frames() { ffmpeg -nostdin -v error -y -i "$1" -f rawvideo -pix_fmt bgr24 "$2"; }

# GStreamer and MLT get RGB frames, which their own conversions pass through
# unchanged; ffmpeg gets YUV, which its scale filter converts as the renderer
# does, given the same flags. 320 pixels wide: ffmpeg 5.1's frei0r filter hands
# over padded rows unless a row is a multiple of 64 bytes.
clip=$dir/clip.avi yuv=$dir/clip-yuv.mkv
[ "$host" = ffmpeg ] && input=$yuv || input=$clip
[ "$host" = ffmpeg ] && expected=$dir/yuv || expected=$dir/rgb

if [ "$host" = renderer ]; then
  render=$3 cascade=$4 picture=$5
  shift 5
  mkdir -p "$dir"
  # The cases: each effect, then those that use the faces with the faces
  # circled, and the lenses following them, with faces and without.
  printf '%s\n' "$@" swirl+faces privacy+faces convex+faces+follow swirl+faces+follow swirl+follow >"$dir/cases"
  ffmpeg -nostdin -v error -y -loop 1 -i "$picture" -frames:v 3 -r 10 -vf scale=320:240 \
    -c:v rawvideo -pix_fmt bgr24 "$clip"
  ffmpeg -nostdin -v error -y -i "$clip" -c:v ffv1 -pix_fmt yuv420p "$yuv"
  # The renderer's frames of one clip (rgb or yuv), both made side by side.
  render_all() {
    local kind=$1 video=$2
    mkdir -p "$dir/$kind"
    while read -r c; do
      options=(--effect "$(effect_of "$c")")
      if has "$c" faces; then options+=(--faces --cascade "$cascade"); fi
      if has "$c" follow; then options+=(--follow-face); fi
      "$render" --quiet --lossless "${options[@]}" "$video" "$dir/$kind/$c.mkv"
      frames "$dir/$kind/$c.mkv" "$dir/$kind/$c.expected"
    done <"$dir/cases"
    # Each pair differs, or its second case would show nothing the first does not.
    for pair in swirl:swirl+faces privacy:privacy+faces convex+faces:convex+faces+follow \
      swirl+faces:swirl+faces+follow swirl:swirl+follow; do
      if cmp -s "$dir/$kind/${pair%%:*}.expected" "$dir/$kind/${pair#*:}.expected"; then
        echo "${pair#*:} gives the same frames as ${pair%%:*}: no face found in the clip?" >&2
        exit 1
      fi
    done
  }
  render_all rgb "$clip" &
  rgb=$!
  render_all yuv "$yuv" &
  # A phone's portrait clip: BT.709, stored on its side and turned a quarter
  # clockwise by its track, for the README's recipe.
  ffmpeg -nostdin -v error -y -i "$clip" -c:v libx264 -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 \
    -color_trc bt709 "$dir/stored.mp4"
  ffmpeg -nostdin -v error -y -i "$dir/stored.mp4" -c copy -metadata:s:v rotate=270 "$dir/phone.mp4"
  "$render" --quiet --lossless --effect swirl "$dir/phone.mp4" "$dir/phone.mkv"
  frames "$dir/phone.mkv" "$dir/phone.expected"
  wait $rgb
  wait $!
  exit 0
fi

plugins=$3 cascade=$4
mapfile -t cases <"$dir/cases"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export FREI0R_PATH=$plugins PLIX_CASCADE=$cascade
export GST_REGISTRY=$work/gst-registry.bin  # the plugins found here, not in the user's cache

case $host in
  ffmpeg)
    # Parameters by place, apart by "|": faces, then follow (the lenses take no size).
    for c in "${cases[@]}"; do
      params=n
      if has "$c" faces; then params=y; fi
      if has "$c" follow; then params+="|y"; fi
      ffmpeg -nostdin -v error -i "$input" \
        -vf "scale=flags=bilinear+accurate_rnd,format=bgra,frei0r=plix-$(effect_of "$c"):$params" \
        -f rawvideo -pix_fmt bgr24 "$work/$c.actual"
    done
    # The README's recipe for a phone's clip, turned after the colours as the renderer turns it.
    ffmpeg -nostdin -v error -noautorotate -i "$dir/phone.mp4" \
      -vf "scale=flags=bilinear+accurate_rnd,format=bgra,transpose=clock,scale=trunc(iw/16)*16:-2,frei0r=plix-swirl" \
      -f rawvideo -pix_fmt bgr24 "$work/phone.actual"
    if ! cmp "$dir/phone.expected" "$work/phone.actual"; then
      echo "ffmpeg: plix-swirl on a turned clip differs from the renderer" >&2
      exit 1
    fi
    ;;
  gstreamer)
    for c in "${cases[@]}"; do
      params=(faces=false)
      if has "$c" faces; then params=(faces=true); fi
      if has "$c" follow; then params+=(follow=true); fi
      gst-launch-1.0 -q filesrc location="$input" ! avidemux ! videoconvert ! video/x-raw,format=BGRA \
        ! "frei0r-filter-plix-$(effect_of "$c")" "${params[@]}" ! videoconvert ! video/x-raw,format=BGR \
        ! filesink location="$work/$c.actual"
    done
    ;;
  melt)
    # One run for all the cases, each a cut of the clip with its own filter:
    # melt takes seconds to start. Its threads property stays unset, or the
    # effects would each see the frame in bands.
    arguments=()
    for c in "${cases[@]}"; do
      params=(faces=0)
      if has "$c" faces; then params=(faces=1); fi
      if has "$c" follow; then params+=(follow=1); fi
      arguments+=("$input" -attach-clip "frei0r.plix-$(effect_of "$c")" "${params[@]}")
    done
    melt -quiet "${arguments[@]}" -consumer "avformat:$work/melt.mkv" vcodec=ffv1 pix_fmt=bgr0 an=1 real_time=0 \
      terminate_on_pause=1 >/dev/null
    frames "$work/melt.mkv" "$work/melt.actual"
    # The cuts follow each other: split the frames back into the cases.
    bytes=$(stat -c %s "$expected/${cases[0]}.expected")
    if [ "$(stat -c %s "$work/melt.actual")" -ne $((${#cases[@]} * bytes)) ]; then
      echo "melt: $(stat -c %s "$work/melt.actual") bytes of frames, not ${#cases[@]} x $bytes" >&2
      exit 1
    fi
    for i in "${!cases[@]}"; do
      dd if="$work/melt.actual" of="$work/${cases[$i]}.actual" bs="$bytes" skip="$i" count=1 status=none
    done
    ;;
  *)
    echo "unknown host $host" >&2
    exit 2
    ;;
esac

status=0
for c in "${cases[@]}"; do
  if ! cmp "$expected/$c.expected" "$work/$c.actual"; then
    echo "$host: plix-$c differs from the renderer" >&2
    status=1
  fi
done
exit $status
