#!/usr/bin/env bash
# Installs what building, running and testing Marlowen needs on Debian 12, when it is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3
  qt6-base-dev qt6-base-dev-tools libgl-dev libzstd-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev sqlite3
  clang libclang-rt-14-dev clang-format
  fonts-wqy-microhei
  libxcb1-dev libxcb-damage0-dev libxcb-xtest0-dev xvfb xauth xdotool xclip x11-utils x11-xserver-utils imagemagick openbox qt6ct
  qt6-translations-l10n
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
