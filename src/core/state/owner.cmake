# Another owner's sign-in on a device that holds a registered owner.
target_sources(tendaro_core_state PRIVATE ${CMAKE_CURRENT_LIST_DIR}/auth_state_owner.cpp)
