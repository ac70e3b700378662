#!/usr/bin/env bash
# The Debian package as a host programmer meets it: CPack builds it, its control fields
# name the architecture and the runtime libraries, and a tiny host compiled against it
# with pkg-config alone (unpacked into a temporary root, and installed there with
# cmake --install --prefix) links and runs.
#   package_check.sh BUILD_DIR C_COMPILER DEB_ARCH HOST_SOURCE [EMULATOR WORDS...]
set -euo pipefail
build_dir=$1
cc=$2
arch=$3
host_source=$4
shift 4
emulator=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
debs=("$work"/out/fsulink_*_"$arch".deb)
[ -f "${debs[0]}" ] || { echo "no fsulink_*_$arch.deb:"; ls "$work/out"; exit 1; }
deb=${debs[0]}

fail=0
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Architecture)" = "$arch" ] || { echo "Architecture: $(field Architecture), not $arch"; fail=1; }
depends=$(field Depends)
depended=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
for lib in libc6 libjson-c5 libpaho-mqtt1.3 libstdc++6; do
  grep -qxF "$lib" <<<"$depended" || { echo "Depends lacks $lib: $depends"; fail=1; }
done

dpkg-deb -x "$deb" "$work/unpacked"
cmake --install "$build_dir" --prefix "$work/installed" >/dev/null

for root in "$work/unpacked/usr" "$work/installed"; do
  pcs=("$root"/lib*/pkgconfig/fsulink.pc "$root"/lib/*/pkgconfig/fsulink.pc)
  pc_dir=""
  for pc in "${pcs[@]}"; do [ -f "$pc" ] && pc_dir=$(dirname "$pc"); done
  [ -n "$pc_dir" ] || { echo "$root: no fsulink.pc"; fail=1; continue; }
  [ -f "$root/include/fsulink.h" ] || { echo "$root: no include/fsulink.h"; fail=1; }
  # Only the tree under test: neither the build tree nor the system's own .pc files.
  flags=$(PKG_CONFIG_LIBDIR=$pc_dir PKG_CONFIG_PATH= pkg-config --cflags --libs fsulink)
  libdir=$(PKG_CONFIG_LIBDIR=$pc_dir PKG_CONFIG_PATH= pkg-config --variable=libdir fsulink)
  host=$work/host-$(basename "$(dirname "$root")")-$(basename "$root")
  # shellcheck disable=SC2086 # pkg-config's flags are words
  "$cc" -std=c99 -Wall -Wextra -Werror -o "$host" "$host_source" $flags -Wl,-rpath,"$libdir"
  out=$(FSULINK_ROOT=$work "${emulator[@]}" "$host") || { echo "$root: host failed: $out"; fail=1; }
  [ "$out" = "devices=1 signals=1 status=host ready" ] || { echo "$root: host printed: $out"; fail=1; }
  echo "$root: $out"
done
[ "$fail" -eq 0 ] && echo "$(basename "$deb"): Depends: $depends"
exit "$fail"
