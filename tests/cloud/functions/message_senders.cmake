# The mail and SMS senders against a real SMTP server (Debian's aiosmtpd,
# run by the system Python) and a local HTTP stand-in for the SMS gateway.
find_program(TENDARO_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
tendaro_test(test_message_senders
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/message_senders_test.cpp ${CMAKE_CURRENT_LIST_DIR}/functions_test_support.h
  LIBS tendaro_cloud_functions tendaro_cloud Qt6::Network Qt6::Test
  LABELS cloud functions
  QT)
target_compile_definitions(test_message_senders PRIVATE
  TENDARO_SYSTEM_PYTHON="${TENDARO_SYSTEM_PYTHON}"
  TENDARO_SMTP_STAND_IN="${CMAKE_CURRENT_LIST_DIR}/smtp_stand_in.py")
