# Messages that leave the computer: e-mail over SMTP (libcurl), text
# messages through an SMS gateway (Qt Network), chosen at start-up.
find_package(CURL REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Concurrent)
target_sources(tendaro_cloud_functions PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/http_sms_sender.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_sms_sender.h
  ${CMAKE_CURRENT_LIST_DIR}/sender_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sender_setup.h
  ${CMAKE_CURRENT_LIST_DIR}/smtp_sender.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smtp_sender.h)
target_link_libraries(tendaro_cloud_functions PRIVATE CURL::libcurl Qt6::Concurrent QCoro6::Network)
