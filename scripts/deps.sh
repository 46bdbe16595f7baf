# Sourced by scripts/run and scripts/test: installs what a fresh Debian 12 machine lacks.
# Everything the project needs at build, test or run time is listed here and nowhere else.

CLIP_APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
  clang libclang-rt-14-dev
  libssl-dev openssl
  libcurl4-openssl-dev nginx-light
  libboost-dev libboost-system-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libwxgtk3.2-dev libwxgtk-webview3.2-dev libwebkit2gtk-4.0-dev
  gstreamer1.0-libav gstreamer1.0-plugins-good
  fonts-wqy-microhei
  xvfb xauth xdotool x11-utils
  dbus at-spi2-core python3-gi gir1.2-atspi-2.0 imagemagick iproute2 curl
  chromium
  libcli11-dev
  desktop-file-utils appstream libxml2-utils shared-mime-info libglib2.0-bin man-db
  librsvg2-bin gir1.2-gtk-3.0
  lintian mpv
  evilwm
  ffmpeg yamdi
  gstreamer1.0-tools gstreamer1.0-plugins-ugly
  python3-cryptography age minisign faketime
)

clip_missing_packages() {
  local missing=() p
  for p in "${CLIP_APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  # Node may come from another source than Debian's packages; only its commands matter.
  command -v node >/dev/null 2>&1 || missing+=(nodejs)
  command -v npm >/dev/null 2>&1 || missing+=(npm)
  [ "${#missing[@]}" -eq 0 ] || printf '%s\n' "${missing[@]}"
}

clip_install_deps() {
  local missing
  mapfile -t missing < <(clip_missing_packages)
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "==> installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
  if [ -f "$CLIP_ROOT/package-lock.json" ] && [ ! -d "$CLIP_ROOT/node_modules" -o "$CLIP_ROOT/package-lock.json" -nt "$CLIP_ROOT/node_modules" ]; then
    echo "==> npm ci"
    (cd "$CLIP_ROOT" && npm ci --no-audit --no-fund)
  fi
}

# The compiler cache (where installed) keys on paths relative to the checkout, so another
# clone of the project on the same machine finds what this one compiled.
export CCACHE_BASEDIR="$CLIP_ROOT" CCACHE_NOHASHDIR=true

# clip_build PRESET [cmake args...]: configure once, then build.
clip_build() {
  local preset=$1
  shift
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset"
}
