# The ledger's cloud listeners, data sync and the sync engine's local side,
# with two tills on one embedded backend that writes the change feed.
tendaro_test(test_ledger_sync
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ledger_sync_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ledger_test_support.h
  LIBS tendaro_core_state tendaro_cloud_functions Qt6::Test
  LABELS state sync
  QT)
