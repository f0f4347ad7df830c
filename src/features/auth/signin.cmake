# The sign-in frame's photos: our own illustrations, drawn as SVG.
qt_add_resources(tendaro_features_auth "auth_artwork"
  PREFIX "/auth"
  BASE "${CMAKE_CURRENT_SOURCE_DIR}/assets"
  FILES
    "${CMAKE_CURRENT_SOURCE_DIR}/assets/business1.svg"
    "${CMAKE_CURRENT_SOURCE_DIR}/assets/business2.svg"
    "${CMAKE_CURRENT_SOURCE_DIR}/assets/business3.svg"
    "${CMAKE_CURRENT_SOURCE_DIR}/assets/business4.svg")


# The device wipe and the unsent-changes warning of the sign-in come from the
# session service.
target_link_libraries(tendaro_features_auth PUBLIC tendaro_core_session)
