# Both backends side by side: document writes per second and the latency of
# a listener delivery from one device's write to another device's callback.
# The hosted half runs against the document-database emulator and is
# skipped, with the reason, where the emulator or Java is missing.
if(TARGET tendaro_cloud_hosted)
  add_executable(bench_hosted
    ${CMAKE_CURRENT_LIST_DIR}/hosted_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/cloud/hosted/firestore_emulator.cpp
    ${PROJECT_SOURCE_DIR}/tests/cloud/hosted/firestore_emulator.h)
  tendaro_target_defaults(bench_hosted)
  target_include_directories(bench_hosted PRIVATE ${PROJECT_SOURCE_DIR}/tests/cloud/hosted)
  target_compile_definitions(bench_hosted PRIVATE
    TENDARO_FIRESTORE_RULES="${PROJECT_SOURCE_DIR}/deploy/firestore.rules")
  target_link_libraries(bench_hosted PRIVATE
    tendaro_cloud_hosted tendaro_cloud Qt6::Network GTest::gtest benchmark::benchmark)
endif()
