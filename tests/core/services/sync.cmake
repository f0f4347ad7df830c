# The sync engine with a scripted cloud side, and its cloud side over the
# embedded backend.
tendaro_test(test_sync_engine
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/sync_engine_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/firestore_sync_cloud_test.cpp
  LIBS tendaro_core_services tendaro_cloud
  LABELS services sync
  QT)
