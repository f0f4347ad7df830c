# The sync engine and its cloud side over the cloud database.
target_sources(tendaro_core_services PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/firestore_sync_cloud.cpp
  ${CMAKE_CURRENT_LIST_DIR}/firestore_sync_cloud.h
  ${CMAKE_CURRENT_LIST_DIR}/sync_cloud.h
  ${CMAKE_CURRENT_LIST_DIR}/sync_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sync_engine.h
)
