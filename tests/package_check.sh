#!/usr/bin/env bash
# The Debian packages as an integrator meets them, with the README's own install lines:
#  - tools/pack-debs packs the tree: libfsulink0 and libfsulink-dev of its architecture,
#    Multi-Arch: same, the files in the multiarch directory, the library's SONAME
#    libfsulink.so.0, a symbols file naming exactly the exported names;
#  - lintian finds nothing in either package (errors, warnings, pedantic tags);
#  - the README's "apt install" line, run with --simulate (nothing on the machine changes);
#  - the README's scratch-directory lines as they stand: dpkg -x, pkg-config, a host that
#    links -lfsulink and runs with LD_LIBRARY_PATH; a host that dlopens libfsulink.so.0;
#  - the same two hosts against a cmake --install tree.
# A cross tree's hosts are built with its compiler and run under its emulator.
#   package_check.sh SOURCE_DIR BUILD_DIR C_COMPILER DEB_ARCH MULTIARCH [EMULATOR WORDS...]
set -euo pipefail
src=$1
build_dir=$2
# By its full path: the test puts a "cc" of its own first on PATH.
cc=$(command -v "$3")
arch=$4
triplet=$5
shift 5
emulator=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
failed() {
  echo "FAIL: $*"
  fail=1
}

"$src/tools/pack-debs" "$build_dir" "$work/debs" >/dev/null
version=$(sed -n 's/^VERSION=//p' "$build_dir/debian-package.conf")
runtime=$work/debs/libfsulink0_${version}_$arch.deb
dev=$work/debs/libfsulink-dev_${version}_$arch.deb
for deb in "$runtime" "$dev"; do
  [ -f "$deb" ] || { echo "no $(basename "$deb"):"; ls "$work/debs"; exit 1; }
  for want in "Architecture=$arch" "Multi-Arch=same" "Version=$version"; do
    got=$(dpkg-deb -f "$deb" "${want%%=*}")
    [ "$got" = "${want#*=}" ] || failed "$(basename "$deb"): ${want%%=*}: $got, not ${want#*=}"
  done
done

# ---- What each package holds ---------------------------------------------------------
libdir=usr/lib/$triplet
files() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./||; s|/$||'; }
expect_files() {
  local deb=$1
  shift
  local listing
  listing=$(files "$deb")
  for f in "$@"; do
    grep -qxF "$f" <<<"$listing" || failed "$(basename "$deb") lacks $f"
  done
}
expect_files "$runtime" "$libdir/libfsulink.so.$version" "$libdir/libfsulink.so.0" \
  usr/share/doc/libfsulink0/copyright usr/share/doc/libfsulink0/changelog.gz
expect_files "$dev" usr/include/fsulink.h usr/include/fsulink_version.h "$libdir/libfsulink.so" \
  "$libdir/pkgconfig/fsulink.pc" usr/share/doc/libfsulink-dev/copyright
# The runtime package holds no link for the linker and the -dev package no library, so
# two major versions' runtime packages could be installed at once.
! files "$runtime" | grep -qE '(\.so|\.h|\.pc)$' || failed "libfsulink0 holds development files"
! files "$dev" | grep -qE '\.so\.' || failed "libfsulink-dev holds the library"

depends=$(dpkg-deb -f "$runtime" Depends)
depended=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
for lib in libc6 libjson-c5 libpaho-mqtt1.3 libstdc++6; do
  grep -qxF "$lib" <<<"$depended" || failed "libfsulink0 Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$dev" Depends)" = "libfsulink0 (= $version)" ] ||
  failed "libfsulink-dev Depends: $(dpkg-deb -f "$dev" Depends)"

dpkg-deb -x "$runtime" "$work/runtime"
soname=$(readelf -d "$work/runtime/$libdir/libfsulink.so.$version" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ "$soname" = libfsulink.so.0 ] || failed "SONAME: $soname"
dpkg-deb --ctrl-tarfile "$runtime" | tar -x -C "$work" ./symbols ./triggers
[ "$(cat "$work/triggers")" = "activate-noawait ldconfig" ] || failed "triggers: $(cat "$work/triggers")"
symbols=$(sed -n 's/^ \([A-Za-z_0-9]*\)@Base .*/\1/p' "$work/symbols" | sort)
exported=$(sort "$build_dir/fsulink_exports.txt")
[ "$symbols" = "$exported" ] ||
  failed "the symbols file (cmake/debian/libfsulink0.symbols) and the exported names differ:" \
    "$(diff <(echo "$symbols") <(echo "$exported") | grep '^[<>]' | tr '\n' ' ')"

# ---- lintian ---------------------------------------------------------------------------
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning,pedantic --pedantic "$runtime" "$dev" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; failed "lintian"; }
else
  failed "lintian is not installed (tools/setup installs it)"
fi

# ---- The README's lines ------------------------------------------------------------------
# The fenced sh blocks of one "### " section of the README, one line each.
readme_block() {
  awk -v want="### $1" '
    /^#/ && !fenced { inside = ($0 == want); next }
    /^```/ { fenced = !fenced; next }
    inside && fenced { print }
  ' "$src/README.md"
}
apt_line=$(readme_block "Installing the packages" | grep '^apt install ' | head -1)
[ "$apt_line" = 'apt install ./libfsulink0_*.deb ./libfsulink-dev_*.deb' ] ||
  failed "README's apt line: $apt_line"
# shellcheck disable=SC2086 # the README's globs, expanded as a shell expands them there
(cd "$work/debs" && apt install --simulate ${apt_line#apt install } >"$work/apt.log" 2>&1) ||
  { cat "$work/apt.log"; failed "apt install --simulate"; }
for name in libfsulink0 libfsulink-dev; do
  grep -qE "^Inst $name(:$arch)? " "$work/apt.log" || { cat "$work/apt.log"; failed "apt would not install $name"; }
done

scratch=$(readme_block "From a scratch directory")
[ -n "$scratch" ] || failed "README: no sh block under \"### From a scratch directory\""

# The README's lines run in a directory with the packages and host.c, with cc and the
# architecture of this tree: for a cross tree, "cc" is its compiler, and the program it
# makes is run under the tree's emulator, so "./host" works as written.
bin=$work/bin
mkdir -p "$bin"
if [ ${#emulator[@]} -gt 0 ]; then
  emulator_words=$(printf '%q ' "${emulator[@]}")
  cat >"$bin/cc" <<EOF
#!/usr/bin/env bash
set -euo pipefail
args=("\$@")
out=a.out
for ((i = 0; i + 1 < \${#args[@]}; i++)); do
  if [ "\${args[i]}" = -o ]; then out=\${args[i+1]}; args[i+1]=\$out.bin; fi
done
$(printf '%q' "$cc") "\${args[@]}"
printf '#!/bin/sh\nexec %s "%s" "\$@"\n' "$emulator_words" "\$(realpath "\$out.bin")" >"\$out"
chmod +x "\$out"
EOF
else
  printf '#!/bin/sh\nexec %q "$@"\n' "$cc" >"$bin/cc"
fi
chmod +x "$bin/cc"

expect_host() {  # WHERE OUTPUT
  case $2 in
    "devices=1 signals=1 status=host ready version=$version" | "loaded devices=1 version=$version") ;;
    *) failed "$1: host printed: $2" ;;
  esac
}

# The plug-in's own files (status line) go under a root of the test's.
mkdir -p "$work/user" "$work/root/tmp" "$work/root/etc"
cp "$work/debs"/*.deb "$work/user/"
cp "$src/tests/package_host.c" "$work/user/host.c"
out=$(cd "$work/user" && PATH=$bin:$PATH DEB_HOST_ARCH=$arch DEB_HOST_MULTIARCH=$triplet \
  FSULINK_ROOT=$work/root bash -euo pipefail -c "$scratch" 2>&1) ||
  failed "README's scratch-directory lines: $out"
expect_host "scratch directory, linked" "$out"

# Both hosts, the one linked with -lfsulink and the one that dlopens libfsulink.so.0,
# against the packages the README's lines unpacked (into its fsulink-root) and against a
# cmake --install tree.
cmake --install "$build_dir" --prefix "$work/installed" >/dev/null
for lib in "$work/user/fsulink-root/usr/lib/$triplet" "$work/installed/lib/$triplet"; do
  flags=$(PKG_CONFIG_LIBDIR=$lib/pkgconfig PKG_CONFIG_PATH='' pkg-config --cflags --libs fsulink)
  cflags=$(PKG_CONFIG_LIBDIR=$lib/pkgconfig PKG_CONFIG_PATH='' pkg-config --cflags fsulink)
  for host in package_host package_dlopen_host; do
    [ $host = package_host ] && link=$flags || link="$cflags -ldl"
    # shellcheck disable=SC2086 # pkg-config's flags are words
    (cd "$work" && PATH=$bin:$PATH cc -std=c99 -Wall -Wextra -pedantic -Werror \
      -o "$work/$host" "$src/tests/$host.c" $link) || { failed "$lib: $host does not build"; continue; }
    out=$(cd "$work" && LD_LIBRARY_PATH=$lib FSULINK_ROOT=$work/root "$work/$host" 2>&1) ||
      failed "$lib: $host failed: $out"
    expect_host "$lib: $host" "$out"
  done
done

[ "$fail" -eq 0 ] && echo "$(basename "$runtime"), $(basename "$dev"): lintian clean, installed as the README says; Depends: $depends"
exit "$fail"
