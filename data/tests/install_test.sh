#!/usr/bin/env bash
# Installs the build into a staging folder with `cmake --install` and checks the result
# as a user's machine would see it.
#   install_test.sh files BUILD_DIR SOURCE_DIR VERSION SEAL_CLIP CLIP
#     The layout; --version and --help of the three installed programs; the desktop
#     entries, AppStream metainfo, MIME type and man pages through the freedesktop and
#     Debian tools; `cliptool serve` from the staging folder serves the installed page.
#   install_test.sh windows BUILD_DIR SOURCE_DIR VERSION SEAL_CLIP CLIP DECRYPT_TOOL
#     On a private virtual display: the installed `clipview FILE` plays FILE with no
#     click, and a protected file dropped on its window plays; the installed clipseal
#     takes FILE and a dropped file into its path box.
# Exits 77 (skipped) when a tool it needs is missing.
set -euo pipefail

mode=$1
build=$2
source_dir=$3
version=$4
seal=$5
clip=$6

if [ "$mode" = windows ] && [ -z "${CLIP_WINDOW_TEST_INNER:-}" ]; then
  export CLIP_WINDOW_TEST_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi

for tool in desktop-file-validate update-desktop-database xdg-mime appstreamcli xmllint update-mime-database gio curl man xdotool; do
  command -v "$tool" >/dev/null || { echo "no $tool: install the packages of scripts/deps.sh"; exit 77; }
done

work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ] && kill -0 "$server" 2>/dev/null; then kill "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

stage=$work/stage
cmake --install "$build" --prefix "$stage" >"$work/install.log" || {
  cat "$work/install.log"
  fail "cmake --install"
}
bin=$stage/bin
share=$stage/share

case "$mode" in
  files)
    # Layout: the programs in bin, a document root that holds the page and nothing else.
    for program in clipview clipseal cliptool; do
      [ -x "$bin/$program" ] || fail "no $program in bin"
    done
    [ "$(ls "$share/clipview")" = "player" ] || fail "share/clipview holds $(ls "$share/clipview")"
    [ -f "$share/clipview/player/player.html" ] || fail "no installed player page"
    [ -f "$share/clipview/player/mpegts.js" ] || fail "the page lacks its player library"

    # One version number everywhere; help is an answer on stdout. No display is needed.
    for program in clipview clipseal cliptool; do
      out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin/$program" --version) ||
        fail "$program --version exits $?"
      [ "$out" = "$program $version" ] || fail "$program --version prints '$out'"
      out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin/$program" --help) || fail "$program --help exits $?"
      grep -q -- '--version' <<<"$out" || fail "$program --help does not tell --version"
      status=0
      env -u DISPLAY -u WAYLAND_DISPLAY "$bin/$program" --no-such-option >/dev/null 2>&1 || status=$?
      [ "$status" -eq 2 ] || fail "$program with a bad option exits $status, not 2"
    done

    # Desktop entries and metainfo, by the tools the desktops and software centres use.
    desktop-file-validate "$share/applications/clipview.desktop" "$share/applications/clipseal.desktop" ||
      fail "desktop-file-validate"
    grep -qx 'Exec=clipview %f' "$share/applications/clipview.desktop" || fail "clipview Exec line"
    grep -qx 'MimeType=application/x-frmv;' "$share/applications/clipview.desktop" ||
      fail "clipview does not open protected files"
    # Installing never changes which program opens a video: the desktop caches as the
    # packages' triggers rebuild them, asked the way file managers and xdg-open ask. With
    # a player installed (mpv), it stays the default; protected files go to clipview.
    # clipseal stays in the menu and takes a file as an argument (the way drops arrive).
    update-desktop-database "$share/applications" || fail "update-desktop-database"
    default_for() {
      env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
        XDG_DATA_DIRS=$share:/usr/share XDG_DATA_HOME=$work/none \
        XDG_CONFIG_HOME=$work/none XDG_CONFIG_DIRS=$work/none xdg-mime query default "$1"
    }
    for type in video/mp4 video/x-flv video/x-f4v; do
      default=$(default_for "$type")
      [ "$default" != clipseal.desktop ] || fail "installing makes clipseal the default for $type"
      if [ "$type" = video/mp4 ] && [ -f /usr/share/applications/mpv.desktop ]; then
        [ "$default" = mpv.desktop ] || fail "the player of $type is now '$default', not mpv"
      fi
    done
    [ "$(default_for application/x-frmv)" = clipview.desktop ] || fail "protected files do not open in clipview"
    ! grep -q '^NoDisplay=true' "$share/applications/clipseal.desktop" || fail "clipseal is not in the menu"
    grep -qx 'Exec=clipseal %f' "$share/applications/clipseal.desktop" || fail "clipseal Exec line"

    for metainfo in "$share"/metainfo/*.metainfo.xml; do
      appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $metainfo"
      grep -q "<release version=\"$version\"" "$metainfo" || fail "$metainfo has another version"
    done
    [ "$(ls "$share"/metainfo/*.metainfo.xml | wc -l)" -eq 2 ] || fail "not two metainfo files"

    # Icons: the SVG and every PNG size of each program, and the MIME type's icon.
    for icon in apps/clipview apps/clipseal mimetypes/application-x-frmv; do
      [ -f "$share/icons/hicolor/scalable/$icon.svg" ] || fail "no scalable $icon"
      for size in 16 22 24 32 48 64 128 256; do
        png=$share/icons/hicolor/${size}x${size}/$icon.png
        [ "$(identify -format '%wx%h' "$png" 2>/dev/null)" = "${size}x${size}" ] ||
          fail "$png is not a ${size}x${size} image"
      done
    done

    # The MIME type as update-mime-database builds it into a staging copy of the
    # database: a renamed protected file is still recognised by its signature (where no
    # glob of a known type names it), and the glob matches in any letter case.
    xmllint --noout "$share/mime/packages/clipview.xml" || fail "xmllint"
    XDG_DATA_DIRS=$share:/usr/share update-mime-database "$share/mime" 2>"$work/mime.err" ||
      fail "update-mime-database"
    [ ! -s "$work/mime.err" ] || fail "update-mime-database complains: $(cat "$work/mime.err")"
    mkdir -p "$work/files"
    "$seal" "$clip" "$work/files/renamed"
    cp "$work/files/renamed" "$work/files/renamed.bin"
    head -c 64 /dev/zero >"$work/files/UPPER.FRMV"
    type_of() {
      XDG_DATA_DIRS=$share:/usr/share XDG_DATA_HOME=$work/none \
        gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
    }
    for renamed in "$work/files/renamed" "$work/files/renamed.bin"; do
      [ "$(type_of "$renamed")" = application/x-frmv ] || fail "$renamed is $(type_of "$renamed")"
    done
    [ "$(type_of "$work/files/UPPER.FRMV")" = application/x-frmv ] ||
      fail "*.FRMV is $(type_of "$work/files/UPPER.FRMV")"
    [ "$(type_of "$clip")" != application/x-frmv ] || fail "a plain clip counts as protected"
    grep -q 'zh_CN' "$share/mime/packages/clipview.xml" || fail "no Chinese comment"

    # Man pages, gzipped and readable by man.
    for program in clipview clipseal cliptool; do
      page=$share/man/man1/$program.1.gz
      gzip -t "$page" || fail "$page is not gzipped"
      MANWIDTH=80 man -l "$page" 2>"$work/man.err" | grep -q "$program" || fail "man $program"
      [ ! -s "$work/man.err" ] || fail "man $program warns: $(cat "$work/man.err")"
    done

    # cliptool serve from the staging folder serves the page installed there.
    "$bin/cliptool" serve "$work/files/renamed" --port 0 >"$work/serve.out" 2>"$work/serve.err" &
    server=$!
    for _ in $(seq 100); do
      [ -s "$work/serve.out" ] && break
      kill -0 "$server" 2>/dev/null || fail "cliptool serve ended: $(cat "$work/serve.err")"
      sleep 0.1
    done
    address=$(head -n 1 "$work/serve.out")
    [ -n "$address" ] || fail "cliptool serve printed no address"
    ! grep -q 'no player page' "$work/serve.err" || fail "cliptool serve found no page"
    curl -sf "${address%%#*}" -o "$work/served.html" || fail "no page at $address"
    cmp -s "$work/served.html" "$share/clipview/player/player.html" || fail "another page was served"
    kill -INT "$server"
    wait "$server" || fail "cliptool serve ended with status $? after Ctrl-C"
    server=""
    ;;

  windows)
    decrypt_tool=$7
    export CLIP_DRAG_SOURCE=$source_dir/data/tests/drag_source.py
    window_test=$source_dir/player/shell/tests/clipview_window_test.sh
    "$window_test" argument "$bin/clipview" "$seal" "$clip"
    "$window_test" drop "$bin/clipview" "$seal" "$clip"
    "$source_dir/data/tests/clipseal_file_test.py" "$bin/clipseal" "$decrypt_tool" \
      "$CLIP_DRAG_SOURCE" "$source_dir/encrypter/shell/tests"
    ;;

  *)
    echo "usage: $0 files|windows BUILD_DIR SOURCE_DIR VERSION SEAL_CLIP CLIP [DECRYPT_TOOL]" >&2
    exit 2
    ;;
esac
echo "PASS: $mode"
