#!/usr/bin/env bash
# Installs the Debian packages that building and testing Talvora needs, and the web interface's
# npm packages. Safe to run again: apt is only asked when something is missing, and `npm ci`
# only runs when the lock file changed since the last install.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)

build_packages=(
  g++ cmake make pkg-config
  libsqlite3-dev libzstd-dev libbrotli-dev nlohmann-json3-dev libicu-dev
  libgtest-dev libsodium-dev libcurl4-openssl-dev libcpp-httplib-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev libx11-dev
  nodejs npm
)
test_packages=(
  xvfb xauth x11-utils xdotool dbus-daemon dbus-x11 imagemagick webkit2gtk-driver
  sqlite3 zstd minisign trayer python3 python3-dbus python3-gi gir1.2-glib-2.0 openssl curl chromium
  libgl1-mesa-dri fonts-dejavu-core fonts-noto-cjk fonts-noto-color-emoji
)

missing=()
for pkg in "${build_packages[@]}" "${test_packages[@]}"; do
  # nodejs/npm may come from elsewhere on the machine; only install Debian's as a fallback.
  if [[ $pkg == nodejs || $pkg == npm ]]; then
    command -v "$pkg" >/dev/null 2>&1 && continue
    [[ $pkg == nodejs ]] && command -v node >/dev/null 2>&1 && continue
  fi
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The web interface's packages, pinned by the lock file.
if [[ -f $here/ui/package-lock.json ]]; then
  stamp=$here/ui/node_modules/.lock-stamp
  if [[ ! -f $stamp ]] || ! cmp -s "$here/ui/package-lock.json" "$stamp"; then
    (cd "$here/ui" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$here/ui/package-lock.json" "$stamp"
  fi
fi
