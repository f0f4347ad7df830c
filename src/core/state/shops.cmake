# The accounts' change of shop and their part of the device wipe.
target_sources(tendaro_core_state PRIVATE ${CMAKE_CURRENT_LIST_DIR}/auth_state_shops.cpp)
