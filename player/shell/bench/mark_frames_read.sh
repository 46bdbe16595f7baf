#!/usr/bin/env bash
# Reads the licence code of the buyer's mark in frames of a screen recording, the way someone
# tracing a leaked recording would: each frame is prepared in a few ways and read by tesseract
# until one reading gives a code that `cliptool license who` names a licence for, exactly, in the
# register of this environment (XDG_DATA_HOME). Prints one line a frame: the frame's file, the
# code named (grouped as printed by license issue) and the way it was read; only the file when no
# way gave one.
#   mark_frames_read.sh <cliptool> FRAME...
#
# Trying several ways and keeping one that names a licence does not make misreads count: a code
# read wrong fails its check symbol (any one wrong symbol, any swapped neighbours), and one that
# passes must still be a licence of the register, which a misread almost never is (the register's
# codes are a vanishing share of the 31^13 that pass the check).
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 <cliptool> FRAME..." >&2
  exit 2
fi
cliptool=$1
shift
alphabet=23456789ABCDEFGHJKMNPQRSTUVWXYZ
# One thread a reading: the caller reads several recordings at once.
export OMP_THREAD_LIMIT=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The codes in a text tesseract made: four, four, four and two symbols, the dashes optional.
codes_in() {
  tr -d ' ' <"$1" |
    grep -oE "[$alphabet]{4}-?[$alphabet]{4}-?[$alphabet]{4}-?[$alphabet]{2}" | tr -d '-' |
    sort -u || true
}

# True when license who names one licence for the code, exactly (no near miss, no guess).
named() {
  "$cliptool" license who "$1" >"$work/who.out" 2>"$work/who.err" && [ ! -s "$work/who.err" ]
}

# read_with IMAGE PSM: tesseract with only the code's symbols; sets code to a code named, if any.
read_with() {
  tesseract "$1" "$work/text" -l eng --psm "$2" -c "tessedit_char_whitelist=$alphabet-" \
    >/dev/null 2>&1 || return 1
  local found
  for found in $(codes_in "$work/text.txt"); do
    cat <<<"$found" >>"$work/all"
    if named "$found"; then
      code=$(sed -E 's/^(....)(....)(....)(..)$/\1-\2-\3-\4/' <<<"$found")
      return 0
    fi
  done
  return 1
}

# The codes made of the whole codes read from one frame, each place taking a symbol some reading
# had there: readings that each miss a different symbol still make the code together. Nothing when
# the readings disagree in so many places that they would make more than 16 codes.
combined() {
  [ -s "$work/all" ] || return 0
  awk '{ for (i = 1; i <= 14; ++i) if (!seen[i, substr($0, i, 1)]++) at[i] = at[i] substr($0, i, 1) }
    END {
      count = 1
      for (i = 1; i <= 14; ++i) count *= length(at[i])
      if (count > 16) exit
      for (n = 0; n < count; ++n) {
        code = ""; rest = n
        for (i = 1; i <= 14; ++i) {
          k = length(at[i]); code = code substr(at[i], rest % k + 1, 1); rest = int(rest / k)
        }
        print code
      }
    }' "$work/all"
}

for frame in "$@"; do
  # The mark's text, a few percent of the picture's height, is read best in a picture near
  # 1000 pixels high.
  height=$(identify -format '%h' "$frame" 2>/dev/null || true)
  if ! [[ "$height" =~ ^[1-9][0-9]{0,4}$ ]]; then
    echo "$frame"
    continue
  fi
  scale=$(((1100 + height / 2) / height))
  [ "$scale" -ge 1 ] || scale=1
  : >"$work/all"
  code="" way=""
  # Each reading tries the picture at three sizes: tesseract reads a glyph at one size as
  # another symbol (a 5 as an S) where it reads it right at another.
  for percent in 100 75 50; do
    size=$((scale * percent))
    for image in darkest tophat; do
      if [ "$image" = darkest ]; then
        # The darkest of a pixel's channels is bright only where the mark lightens it (a
        # coloured picture has a dark channel): thresholded, it leaves the mark black on white.
        convert "$frame" -separate -evaluate-sequence min -resize "$size%" -threshold 35% \
          -negate "$work/$image.png"
      else
        # Over white that channel is white too; a top-hat (the picture less its opening by a
        # disc wider than a stroke) keeps the thin bright strokes whatever lies under them and
        # drops the picture's larger shapes and edges.
        convert "$frame" -colorspace gray -resize "$size%" -morphology TopHat \
          "Disk:$((8 * percent / 100))" -normalize -negate -threshold 60% "$work/$image.png"
      fi
      for psm in 6 11; do
        if read_with "$work/$image.png" "$psm"; then
          way="$image at $size %, psm $psm"
          break 3
        fi
      done
    done
  done
  if [ -z "$code" ]; then
    # Only a single code named counts: two would say the readings cannot tell them apart.
    names=()
    for candidate in $(combined); do
      named "$candidate" && names+=("$candidate")
    done
    if [ ${#names[@]} -eq 1 ]; then
      code=$(sed -E 's/^(....)(....)(....)(..)$/\1-\2-\3-\4/' <<<"${names[0]}")
      way="symbols of several readings"
    fi
  fi
  echo "$frame${code:+ $code}${way:+ ($way)}"
done
