tendaro_test(test_auth_signin
  SOURCES
    auth_frame_test.cpp
    login_page_test.cpp
    owner_sign_in_test.cpp
    pin_entry_test.cpp
    signin_test_support.h
  LIBS tendaro_features_auth tendaro_core_session tendaro_cloud_functions Qt6::Test
  LABELS ui auth
  QT)
target_compile_definitions(test_auth_signin PRIVATE TENDARO_SIGNIN_PNG_DIR="${CMAKE_CURRENT_BINARY_DIR}")
