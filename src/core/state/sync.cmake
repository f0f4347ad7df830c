# The ledger's cloud listeners, data sync and the sync engine's local side.
target_sources(tendaro_core_state PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/business_state_recovery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/business_state_sync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/business_sync_local.cpp
  ${CMAKE_CURRENT_LIST_DIR}/business_sync_local.h
)
