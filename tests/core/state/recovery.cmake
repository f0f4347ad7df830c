# A damaged box file at start-up: the ledger's notice and the cloud refill.
tendaro_test(test_ledger_recovery
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ledger_recovery_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ledger_test_support.h
  LIBS tendaro_core_state tendaro_cloud_functions Qt6::Test
  LABELS state sync
  QT)
