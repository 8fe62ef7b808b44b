#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need.
# Does nothing when every package is already present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang-14 libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-websockets-dev qt6-svg-dev qtkeychain-qt6-dev qcoro-qt6-dev libxkbcommon-dev
  nlohmann-json3-dev libssl-dev openssl
  libgl-dev libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  ffmpeg libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavdevice-dev libavfilter-dev librubberband-dev
  libx11-dev libxcomposite-dev libxdamage-dev libxfixes-dev libxrandr-dev libxext-dev libv4l-dev
  libpulse-dev pulseaudio pulseaudio-utils
  dbus dbus-x11 gnome-keyring libsecret-1-dev libsecret-tools
  fonts-dejavu fonts-liberation2 fonts-urw-base35 fonts-noto-color-emoji
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us libopencv-core-dev libopencv-imgproc-dev libopencv-dnn-dev
  pipewire pipewire-bin wireplumber libpipewire-0.3-dev
  xvfb xauth x11-utils xdotool festival festvox-us-slt-hts festvox-kallpc16k pocketsphinx-testdata nginx libnginx-mod-rtmp libnginx-mod-stream
)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

echo "Olvo: installing ${#missing[@]} missing packages"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=300 update -q
$SUDO apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends "${missing[@]}"
# A package's post-install may start nginx system-wide; the tests run their own.
if command -v systemctl >/dev/null 2>&1; then $SUDO systemctl disable --now nginx >/dev/null 2>&1 || true; fi
