#!/usr/bin/env bash
# Installs every Debian package the build and the tests need; does nothing when all are present.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libboost-thread-dev libboost-system-dev libboost-date-time-dev
  zlib1g-dev libmbedtls-dev
  qtbase5-dev qttools5-dev-tools qttranslations5-l10n
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth iproute2 fonts-wqy-microhei
  libglib2.0-bin aravis-tools aravis-tools-cli libaravis-0.8-0
  clang libclang-rt-14-dev
  libopencv-imgproc-dev
  libusb-1.0-0-dev umockdev libumockdev-dev udev
  strace nftables desktop-file-utils
  e2fsprogs xfsprogs
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo_cmd apt-get update
$sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
