tendaro_test(test_auth_registration
  SOURCES
    registration_pages_test.cpp
    registration_flow_test.cpp
    registration_test_support.h
  LIBS tendaro_features_auth tendaro_cloud_functions Qt6::Test
  LABELS ui auth
  QT)
target_compile_definitions(test_auth_registration PRIVATE
  TENDARO_REGISTRATION_PNG_DIR="${CMAKE_CURRENT_BINARY_DIR}/screens")
