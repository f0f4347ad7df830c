tendaro_test(test_session
  SOURCES
    session_test.cpp
    ../state/auth_test_support.h
  LIBS tendaro_core_session tendaro_cloud_functions Qt6::Test
  LABELS services
  QT)

tendaro_test(test_device_services
  SOURCES
    device_services_test.cpp
    notification_service_test.cpp
  LIBS tendaro_core_services tendaro_core_notifications tendaro_cloud Qt6::Test
  LABELS services
  QT)
