#!/usr/bin/env bash
# Runs the end-to-end walk and copies the pictures docs/screens.md shows.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build-test -j "$(nproc)" --target test_e2e e2e_books
rm -rf build-test/e2e-screens
build-test/tests/e2e/test_e2e
for shot in day-02-registration day-04-create_pin day-13-phone_order_credit_to_new_customer \
  restart-03-stock_still_there; do
  cp "build-test/e2e-screens/$shot.png" docs/screens/
done
