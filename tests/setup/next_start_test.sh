#!/usr/bin/env bash
# Runs the three phases of a test program's next-start cases (SUITE.
# DISABLED_Phase1... to Phase3...) with a boot of the prefix between them: wineserver -k ends every process of the prefix,
# then the prefix boots as scripts/wine-env boots it, which carries out
# the operations scheduled for the next start and starts the automatic
# services. Ending the prefix ends every other test's programs in it,
# so CTest runs this test alone (RUN_SERIAL).
# HAVLO_WINE64=1 picks the 64-bit prefix, as for scripts/wine-run.
# Usage: next_start_test.sh PROGRAM SUITE
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/wine-env"
program=$1
suite=$2

phase() {
  "$root/scripts/wine-run" "$program" --gtest_also_run_disabled_tests \
    --gtest_filter="$suite.DISABLED_$1*"
}

restart() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  havlo_wine_start
  havlo_wine_install_pdh
  havlo_wine_hold_desktop
}

phase Phase1
restart
phase Phase2
restart
phase Phase3
