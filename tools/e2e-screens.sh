#!/usr/bin/env bash
# Runs the end-to-end walk and copies the pictures docs/screens.md shows,
# named by session and step (the walk numbers its pictures in step order).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build-test -j "$(nproc)" --target test_e2e e2e_books
rm -rf build-test/e2e-screens
QT_QPA_PLATFORM=offscreen build-test/tests/e2e/test_e2e
rm -f docs/screens/*.png
for shot in day:registration day:create_pin day:phone_order_credit_to_new_customer day:dashboard_agrees \
  day:leo_report day:in_the_branch second:seller_refused restart:stock_still_there; do
  session=${shot%%:*}
  step=${shot#*:}
  found=(build-test/e2e-screens/"$session"-[0-9][0-9]-"$step".png)
  [ -f "${found[0]}" ] || { echo "e2e-screens: no picture of $session $step" >&2; exit 1; }
  cp "${found[0]}" "docs/screens/$session-$step.png"
done
