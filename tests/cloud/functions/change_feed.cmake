# The server's change feed inside the embedded backend.
tendaro_test(test_change_feed
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/change_feed_test.cpp
  LIBS tendaro_cloud_functions tendaro_cloud
  LABELS cloud functions sync
  QT)
