#!/usr/bin/env bash
# Installs what is missing, configures and builds everything into build/ (programs in build/bin/).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/deps.sh"
build_dir=${NUVO_BUILD_DIR:-$here/build}
# A compiler cache, where the machine has one, makes a second build of the same sources quick.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${NUVO_BUILD_TYPE:-RelWithDebInfo} \
    -DNUVO_WERROR=${NUVO_WERROR:-OFF} "${launcher[@]}"
cmake --build "$build_dir" -j2
