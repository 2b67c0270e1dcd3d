#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite. Services the tests need are
# started here and stopped on the way out, whatever the outcome.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# The tests build with warnings as errors (NUVO_WERROR=OFF to look past one).
NUVO_WERROR=${NUVO_WERROR:-ON} bash "$here/scripts/build.sh"
build_dir=${NUVO_BUILD_DIR:-$here/build}

source "$here/scripts/test-services.sh"

cd "$build_dir"
ctest --output-on-failure -j2 "$@"
