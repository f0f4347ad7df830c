tendaro_test(test_auth_signin
  SOURCES
    auth_frame_test.cpp
    login_page_test.cpp
    owner_sign_in_test.cpp
    pin_entry_test.cpp
    signin_test_support.h
  LIBS tendaro_features_auth tendaro_cloud_functions Qt6::Test
  LABELS ui auth
  QT)
# The accepted owner change runs the real device wipe when it is built.
if(TARGET tendaro_core_session)
  target_link_libraries(test_auth_signin PRIVATE tendaro_core_session)
  target_compile_definitions(test_auth_signin PRIVATE TENDARO_TEST_SESSION_SERVICE)
endif()
