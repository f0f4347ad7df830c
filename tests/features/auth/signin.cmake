tendaro_test(test_auth_signin
  SOURCES
    auth_frame_test.cpp
  LIBS tendaro_features_auth Qt6::Test
  LABELS ui auth
  QT)
