# Shops and branches, pictures, WhatsApp links, the contact picker and push
# messages: services that need no state object.
target_sources(tendaro_core_services PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/contact_picker_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/contact_picker_service.h
  ${CMAKE_CURRENT_LIST_DIR}/fcm_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fcm_service.h
  ${CMAKE_CURRENT_LIST_DIR}/image_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_service.h
  ${CMAKE_CURRENT_LIST_DIR}/shop_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shop_service.h
  ${CMAKE_CURRENT_LIST_DIR}/whatsapp_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/whatsapp_service.h
)
target_link_libraries(tendaro_core_services PUBLIC tendaro_core_io_compat Qt6::Gui)

# Toasts with their sounds and haptic cues. The sounds are the app's own
# (tools/make_sounds.py), built in as resources.
add_library(tendaro_core_notifications STATIC
  ${CMAKE_CURRENT_LIST_DIR}/notification_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notification_service.h
)
tendaro_target_defaults(tendaro_core_notifications)
target_include_directories(tendaro_core_notifications PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tendaro_core_notifications
  PUBLIC tendaro_platform tendaro_core_widgets Qt6::Widgets
  PRIVATE Qt6::Multimedia)
qt_add_resources(tendaro_core_notifications tendaro_sounds
  PREFIX /sounds
  BASE ${CMAKE_CURRENT_LIST_DIR}/sounds
  FILES
    ${CMAKE_CURRENT_LIST_DIR}/sounds/success.wav
    ${CMAKE_CURRENT_LIST_DIR}/sounds/error.wav
    ${CMAKE_CURRENT_LIST_DIR}/sounds/scanner.wav
)
