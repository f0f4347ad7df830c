# A sale and its receipt to a working local queue of a private CUPS server,
# end to end, with the UI thread's longest stall.
if(TARGET tendaro_core_pos AND TARGET tendaro_host_lib AND NOT WIN32)
  find_package(Cups REQUIRED)
  add_executable(bench_receipt_print receipt_print_bench.cpp)
  tendaro_target_defaults(bench_receipt_print)
  target_include_directories(bench_receipt_print PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/core/pos)
  target_link_libraries(bench_receipt_print PRIVATE tendaro_core_pos tendaro_host_lib tendaro_core_state
    tendaro_core_services tendaro_cloud Qt6::Network Qt6::Test QCoro6::Core Cups::Cups GTest::gtest
    benchmark::benchmark)
endif()
