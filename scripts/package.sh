#!/usr/bin/env bash
# Builds the Debian packages build-pkg/kelvane-cli_VERSION-REVISION_ARCH.deb
# and build-pkg/kelvane_VERSION-REVISION_ARCH.deb: the programs without the tests, with Debian's hardening flags, stripped,
# and their dependencies read from the binaries. Installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --packages-only
source scripts/packages.sh
install_missing dpkg-dev file

# All of Debian's hardening, immediate binding included.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_TESTS=OFF \
      -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
      -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build build-pkg -j "$(nproc)"
rm -f build-pkg/kelvane_*.deb build-pkg/kelvane-cli_*.deb
(cd build-pkg && cpack -G DEB >/dev/null)
ls build-pkg/kelvane*.deb
