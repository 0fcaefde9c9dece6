#!/usr/bin/env bash
# Runs the phases of setup_test's SetupNextStart cases with a boot of the
# prefix between them: wineserver -k ends every process of the prefix,
# then the prefix boots as scripts/wine-env boots it, which carries out
# the operations scheduled for the next start and starts the automatic
# services. Ending the prefix ends every other test's programs in it,
# so CTest runs this test alone (RUN_SERIAL).
# Usage: next_start_test.sh SETUP_TEST_EXE
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/wine-env"
program=$1

phase() {
  "$root/scripts/wine-run" "$program" --gtest_also_run_disabled_tests \
    --gtest_filter="SetupNextStart.DISABLED_$1*"
}

restart() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  havlo_wine_start
  havlo_wine_install_pdh
}

phase Phase1
restart
phase Phase2
restart
phase Phase3
