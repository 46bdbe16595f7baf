#!/usr/bin/env bash
# Builds the two Debian packages from a build folder with cpack, as scripts/package does,
# and checks them with lintian: no errors, no warnings, and the programs hardened (the
# checked string and memory calls only where the build is optimised).
#   package_lint.sh BUILD_DIR BUILD_TYPE
# Exits 77 (skipped) when lintian or cpack is missing.
set -euo pipefail

build=$1
build_type=$2

for tool in lintian cpack dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "no $tool: install the packages of scripts/deps.sh"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"
  fail "cpack"
}
mapfile -t debs < <(ls "$work"/*.deb)
[ "${#debs[@]}" -eq 2 ] || fail "cpack wrote ${#debs[@]} packages, not 2"

for deb in "${debs[@]}"; do
  package=$(dpkg-deb --field "$deb" Package)
  maintainer=$(dpkg-deb --field "$deb" Maintainer)
  [[ "$maintainer" != *@localhost* ]] || fail "$package: maintainer $maintainer"
  contents=$(dpkg-deb --contents "$deb")
  for doc in copyright changelog.Debian.gz; do
    grep -q "\./usr/share/doc/$package/$doc$" <<<"$contents" || fail "$package: no $doc"
  done
done

# lintian refuses to run as root without this; the packages are only read.
lint() { lintian --allow-root --tag-display-limit 0 "$@"; }

# Errors and warnings: the default display.
lint --fail-on error,warning "${debs[@]}" >"$work/lintian.out" 2>&1 || {
  cat "$work/lintian.out"
  fail "lintian reports errors or warnings"
}
cat "$work/lintian.out"

hardening=hardening-no-bindnow,hardening-no-relro,hardening-no-pie
case "$build_type" in
  Release | RelWithDebInfo | MinSizeRel) hardening+=,hardening-no-fortify-functions ;;
esac
lint --display-info --tags "$hardening" "${debs[@]}" >"$work/hardening.out" 2>&1 || true
[ ! -s "$work/hardening.out" ] || {
  cat "$work/hardening.out"
  fail "programs built without hardening"
}
echo "lintian: clean, hardening checked ($hardening)"
