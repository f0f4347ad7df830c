tendaro_test(test_auth_shops
  SOURCES
    auth_shops_test.cpp
    auth_test_support.h
  LIBS tendaro_core_state tendaro_cloud_functions Qt6::Test
  LABELS state
  QT)
