# The registration screens' pictures: our own drawings (onboarding phone
# screens), shipped as resources under ":/auth".
file(GLOB tendaro_registration_art CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/art/*.svg)
if(tendaro_registration_art)
  qt_add_resources(tendaro_features_auth "registration_artwork"
    PREFIX "/auth"
    BASE "${CMAKE_CURRENT_SOURCE_DIR}/art"
    FILES ${tendaro_registration_art})
endif()
