# The sign-out and the device wipe need the state objects and the kit's
# dialogs, so they live in a target above tendaro_core_state.
add_library(tendaro_core_session STATIC
  ${CMAKE_CURRENT_LIST_DIR}/session_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_service.h
)
tendaro_target_defaults(tendaro_core_session)
target_include_directories(tendaro_core_session PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tendaro_core_session
  PUBLIC tendaro_core_state tendaro_core_services tendaro_core_widgets QCoro6::Core tl::expected)

