#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The media converters against the field's own tools, on the same warm files:
#   photos: tessary-cli add --import (photoinfo) over 2,000 JPEG camera files
#           vs exiv2 -pe over the same files, and the scan without import
#   audio:  tessary-cli add --import (mediatags) over 2,000 FLAC/MP3 files
#           vs a minimal TagLib loop (bench_taglib_loop)
#   film:   videoinfo (properties and thumbnail) of a 2 GB film vs ffprobe
# Makes the files once in WORK_DIR, then prints the best of three runs.
#
# Usage: bench/media_vs_tools.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
work=${2:-${TMPDIR:-/tmp}/tessary-media-bench}
cli="$build/bin/tessary-cli"
[ -x "$cli" ] || { echo "build first (scripts/build)" >&2; exit 1; }
mkdir -p "$work"

if [ ! -f "$work/.complete" ]; then
  echo "Making the files in $work ..." >&2
  rm -rf "$work"/photos "$work"/audio "$work"/film
  mkdir -p "$work/photos" "$work/audio" "$work/film"
  # A camera-like JPEG: 4000 x 3000, full EXIF with GPS and a thumbnail.
  convert -size 4000x3000 plasma:fractal -quality 85 "$work/camera.jpg"
  convert -size 160x120 plasma:fractal "$work/camera-thumb.jpg"
  exiv2 -M"set Exif.Image.Make Canon" -M"set Exif.Image.Model Canon EOS 5D Mark IV" \
    -M"set Exif.Photo.DateTimeOriginal 2019:06:01 14:30:05" -M"set Exif.Photo.ExposureTime 1/250" \
    -M"set Exif.Photo.FNumber 28/10" -M"set Exif.Photo.ISOSpeedRatings 400" \
    -M"set Exif.Photo.FocalLength 50/1" -M"set Exif.GPSInfo.GPSLatitude 48/1 51/1 2940/100" \
    -M"set Exif.GPSInfo.GPSLatitudeRef N" -M"set Xmp.dc.title lang=x-default Tower" mo "$work/camera.jpg"
  exiv2 -it insert "$work/camera.jpg"
  for i in $(seq -w 1 2000); do cp "$work/camera.jpg" "$work/photos/IMG_$i.jpg"; done
  # Audio: 1,000 FLAC and 1,000 MP3 files of 3 s, tagged.
  ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=3 -ac 2 -c:a flac "$work/a.flac"
  ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=3 -ac 2 -c:a libmp3lame -b:a 192k "$work/a.mp3"
  "$build/bin/tessary-taglib-tag" "$work/a.flac" ARTIST=Band TITLE=Song ALBUM=Album DATE=2019 TRACKNUMBER=3
  "$build/bin/tessary-taglib-tag" "$work/a.mp3" ARTIST=Band TITLE=Song ALBUM=Album DATE=2019 TRACKNUMBER=3
  for i in $(seq -w 1 1000); do cp "$work/a.flac" "$work/audio/t$i.flac"; cp "$work/a.mp3" "$work/audio/t$i.mp3"; done
  # A 2 GB film: raw 1080p frames in Matroska.
  ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -t 27 \
    -c:v rawvideo -pix_fmt yuv420p "$work/film/big.mkv"
  touch "$work/.complete"
fi

# The bench schemes live in a user data folder of their own, so a run that
# is cut short leaves nothing in the build's scheme folder.
data_home=$(mktemp -d)
trap 'rm -rf "$data_home"' EXIT
export XDG_DATA_HOME="$data_home"
mkdir -p "$data_home/tessary/Is"
for c in photoinfo mediatags; do
  printf '[Scheme_Info]\nName=%s\nAuthor=bench\nTSY_Version=2\n\n[Rule]\nMask=*.jpg;*.flac;*.mp3\nActive=1\nCmd=%s.dll\n' "$c" "$c" > "$data_home/tessary/Is/bench_$c.tsy_is"
done

best() {  # best wall time of three runs of "$@", in seconds
  local best=""
  for _ in 1 2 3; do
    local t0 t1
    t0=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; t1=$(date +%s.%N)
    local t; t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  printf '%.3f' "$best"
}
add() {  # tessary-cli add of a folder into a fresh catalogue
  local db; db=$(mktemp -d)
  "$cli" --yes --db "$db" add "$@" >/dev/null 2>&1 || true
  rm -rf "$db"
}
is_dir="$build/bin/Is"

cat "$work"/photos/* "$work"/audio/* "$work/film/big.mkv" > /dev/null  # warm the cache
photos_import=$(best add --import bench_photoinfo "$work/photos")
photos_scan=$(best add "$work/photos")
exiv2_time=$(best exiv2 -pe "$work"/photos/*.jpg)
audio_import=$(best add --import bench_mediatags "$work/audio")
audio_scan=$(best add "$work/audio")
taglib_time=$(best "$build/bin/bench_taglib_loop" "$work"/audio/*)
film=$(best /usr/bin/python3 "$top/bench/run_converter.py" "$is_dir/videoinfo.so" "$work/film/big.mkv")
ffprobe_time=$(best ffprobe -v error -show_format -show_streams "$work/film/big.mkv")

echo "photos (2000 JPEG, $(du -sh "$work/photos" | cut -f1)):"
echo "  scan without import     $photos_scan s"
echo "  scan with photoinfo     $photos_import s  ($(echo "2000 / ($photos_import - $photos_scan)" | bc -l | xargs printf '%.0f') files/s for the import)"
echo "  exiv2 -pe               $exiv2_time s  ($(echo "2000 / $exiv2_time" | bc -l | xargs printf '%.0f') files/s)"
echo "audio (1000 FLAC + 1000 MP3):"
echo "  scan without import     $audio_scan s"
echo "  scan with mediatags     $audio_import s  (import $(echo "$audio_import - $audio_scan" | bc -l | xargs printf '%.3f') s)"
echo "  TagLib loop             $taglib_time s  (ratio $(echo "($audio_import - $audio_scan) / $taglib_time" | bc -l | xargs printf '%.2f'))"
echo "film ($(du -h "$work/film/big.mkv" | cut -f1)):"
echo "  videoinfo (properties and thumbnail, one process) $film s"
echo "  ffprobe -show_format -show_streams                $ffprobe_time s"
