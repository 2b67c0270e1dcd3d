#!/usr/bin/env bash
# Installs the Debian packages the build, the demonstration and the tests need.
# Only what is missing is installed; apt-get update runs first when anything is.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang-format
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-image-formats-plugins
    libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc sqlite3
    unixodbc unixodbc-dev odbc-postgresql tdsodbc
    postgresql
    dbus-daemon dbus-bin libqt6dbus6 xdotool
    xvfb xauth x11-apps libxtst-dev imagemagick fonts-dejavu-core fonts-liberation fonts-comic-neue
    poppler-utils bsdextrautils libsodium-dev unrtf
    cups cups-client printer-driver-cups-pdf
    clang-14 llvm-14 lld-14 libclang-rt-14-dev clang-format-14 clang-tidy-14
    libespeak-ng-dev espeak-ng-data espeak-ng qt6-multimedia-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
