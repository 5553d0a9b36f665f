#!/usr/bin/env bash
# Installs every Debian package Pellora needs to build, run and test. Idempotent.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-format clang-tidy
  zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  qt6-svg-dev qt6-httpserver-dev qt6-websockets-dev qt6-lottie-dev qt6-5compat-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtquick-shapes
  qml6-module-qtqml-workerscript qml6-module-qtquick-dialogs qml6-module-qt-labs-lottieqt
  qml6-module-qt5compat-graphicaleffects qml6-module-qtqml qml6-module-qt-labs-platform
  qcoro-qt6-dev qtkeychain-qt6-dev libsecret-1-0
  gnome-keyring dbus dbus-x11 libsecret-tools
  wireguard-go wireguard-tools iproute2 nftables iptables procps psmisc iputils-ping
  iperf3
  iso-codes librsvg2-bin fonts-noto-cjk
  xvfb xauth libgl1-mesa-dri libegl1 x11-utils imagemagick time
  at-spi2-core python3-pyatspi python3-xlib xclip python3-dbus python3-gi
  openssl libssl-dev ca-certificates python3 curl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
