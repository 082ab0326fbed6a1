#!/usr/bin/env bash
# Installs what the build needs on a Debian 12 machine; does nothing when all is there.
set -euo pipefail
packages=(cmake ninja-build ccache g++ clang-14 libclang-rt-14-dev lld pkg-config python3
          googletest libgtest-dev libgmock-dev libbenchmark-dev
          zlib1g-dev libpng-dev libjpeg-dev libtiff-dev libfreetype-dev libopenexr-dev
          # Tests only: image tools that make and read the codecs' test files.
          imagemagick libjpeg-turbo-progs libtiff-tools
          # Benchmarks only (optional at configure time): reference digests, a fast hash, stb.
          libssl-dev libxxhash-dev libstb-dev
          # Tests: the DejaVu faces the font oven bakes, and the subsetter that
          # cut the committed font fixtures (tests/fixtures/cut_fonts.sh).
          fonts-dejavu-core fonttools
          # Benchmarks only (optional): a reference ray tracer for the kd-tree.
          libembree-dev
          # Benchmarks only (optional): a reference Delaunay triangulation for the tetrahedralizer.
          libcgal-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
