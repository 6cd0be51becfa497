#!/usr/bin/env bash
# Installs what building and testing Chronofix needs, and nothing that is
# already there (acl gives the tests setfacl; dosfstools and fusefat a FAT
# image to run on). Debian packages only;
# `apt-get update` runs once, and only when something is missing.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev
          libbenchmark-dev libvterm-dev pkg-config acl
          man-db dpkg-dev lintian binutils file dosfstools fusefat)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
