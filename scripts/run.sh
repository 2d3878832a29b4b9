#!/usr/bin/env bash
# Installs what is needed, builds the suite and starts the viewer with two simulated cameras.
# Without a display the viewer runs for a few seconds under Xvfb and leaves a screenshot.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh build
echo "Built in $root/build/bin:"
ls -l build/bin

# The client library reads the GenICam folders of an installed system; a run from the build tree
# keeps them below it.
genicam="$root/build/genicam"
mkdir -p "$genicam"
export ZORVIN_GENICAM_ROOT="$genicam" ZORVIN_GENICAM_LOG_CONFIG="$genicam" ZORVIN_GENICAM_CACHE="$genicam"
export ZV_U3V_CACHE_DIR="$genicam" ZV_SIM_U3V=2 GENICAM_GENTL64_PATH="$root/build/bin"
# GigE discovery broadcasts on every adapter; the demo lists none unless ZV_GIGE_ADAPTERS names
# them (for example the host side of a namespace pair where zvgigesim runs).
export ZV_GIGE_ADAPTERS="${ZV_GIGE_ADAPTERS-}"

if [ -n "${DISPLAY:-}" ]; then
  exec build/bin/ZorvinView
fi
shot="$root/build/ZorvinView.png"
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  build/bin/ZorvinView & viewer=$!
  sleep 6
  build/tests/zv_screenshot "$1"
  kill "$viewer"; wait "$viewer" || true
' run "$shot"
echo "No display: the viewer ran under Xvfb; its screenshot is $shot"
