#!/usr/bin/env bash
# Installs every Debian package the build and the tests need and builds
# libjpeg-turbo for Windows into a cache. Idempotent and non-interactive.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${VELMORA_CACHE:-$root/.cache}
export DEBIAN_FRONTEND=noninteractive

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  libssl-dev openssl libturbojpeg0-dev libjpeg62-turbo-dev nlohmann-json3-dev
  libgtest-dev googletest libbenchmark-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools nasm
  wine wine64 xvfb x11-utils x11-apps dpkg-dev
  chromium imagemagick fonts-liberation2
  tinyproxy
)
# Node.js for the relay and the browser tests; a newer Node.js from another
# source counts as well, so only ask for Debian's when there is none.
command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

need_src=0
# The static TurboJPEG library carries the libjpeg API too; the encoder
# needs its headers (jconfig.h is made by the build).
[ -f "$cache/libjpeg-turbo-mingw/lib/libturbojpeg.a" ] || need_src=1
[ -f "$cache/libjpeg-turbo-mingw/include/jpeglib.h" ] || need_src=1

if [ ${#missing[@]} -gt 0 ] || [ $need_src -eq 1 ]; then
  # The source package needs deb-src entries; add them once if none exist.
  if [ $need_src -eq 1 ] && ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/velmora-deb-src.sources >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  fi
  "${sudo_cmd[@]}" apt-get update -qq </dev/null
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null
fi

if [ $need_src -eq 1 ]; then
  echo "setup: building libjpeg-turbo for Windows (cached in $cache)"
  work=$(mktemp -d)
  chmod 755 "$work"  # apt-get source downloads as the _apt user
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && apt-get source -qq libjpeg-turbo </dev/null >/dev/null)
  src=$(find "$work" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)
  cmake -S "$src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=ON -DWITH_JAVA=OFF \
    -DCMAKE_INSTALL_PREFIX="$cache/libjpeg-turbo-mingw" >"$work/configure.log" 2>&1 \
    || { cat "$work/configure.log"; exit 1; }
  cmake --build "$work/build" --target turbojpeg-static >"$work/build.log" 2>&1 \
    || { tail -n 50 "$work/build.log"; exit 1; }
  mkdir -p "$cache/libjpeg-turbo-mingw/lib" "$cache/libjpeg-turbo-mingw/include"
  # Headers first, the library last and by a rename: a build that starts
  # meanwhile sees the old library or the new one, never half of one.
  cp "$src/turbojpeg.h" "$src/jpeglib.h" "$src/jmorecfg.h" "$src/jerror.h" "$work/build/jconfig.h" \
    "$cache/libjpeg-turbo-mingw/include/"
  cp "$work/build/libturbojpeg.a" "$cache/libjpeg-turbo-mingw/lib/libturbojpeg.a.new"
  mv -f "$cache/libjpeg-turbo-mingw/lib/libturbojpeg.a.new" "$cache/libjpeg-turbo-mingw/lib/libturbojpeg.a"
fi
# The relay's npm packages, exactly as locked; only again when the lock changed.
lock_sum=$(sha256sum "$root/relay/package-lock.json" | cut -d' ' -f1)
if [ "$(cat "$root/relay/node_modules/.velmora-lock" 2>/dev/null)" != "$lock_sum" ]; then
  echo "setup: installing the relay's npm packages"
  (cd "$root/relay" && npm ci --no-audit --no-fund --loglevel=error </dev/null >/dev/null)
  echo "$lock_sum" >"$root/relay/node_modules/.velmora-lock"
fi
echo "setup: done"
