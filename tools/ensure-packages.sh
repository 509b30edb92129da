#!/usr/bin/env bash
# Installs the Debian packages the build needs, and with "test" those the tests need too.
# Does nothing when everything is already there.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    juce-modules-source
    libflac-dev libvorbis-dev libogg-dev libopusfile-dev libmpg123-dev
    libicu-dev libssl-dev libcurl4-gnutls-dev libpng-dev libjpeg-dev libfftw3-dev libsystemd-dev
    libasound2-dev libjack-jackd2-dev
    libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libgl-dev
)

# The typefaces come from the npm registry; any npm will do, Debian's when there is none.
command -v npm >/dev/null 2>&1 || packages+=(npm)

if [ "${1:-}" = "test" ]; then
    packages+=(libgtest-dev flac lame vorbis-tools opus-tools ffmpeg sox jackd2 xvfb xauth
        python3-mutagen id3v2 libtag1-dev openbox libxtst-dev dbus-daemon dbus-bin playerctl
        desktop-file-utils appstream dpkg-dev lintian openssl iproute2 util-linux
        pulseaudio pulseaudio-utils libasound2-plugins)
fi

if [ "${1:-}" = "fuzz" ]; then
    packages+=(clang libclang-rt-dev flac lame vorbis-tools opus-tools ffmpeg sox python3-mutagen id3v2)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)

export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
