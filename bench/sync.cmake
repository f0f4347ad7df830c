# Two tills on one embedded backend: B's catch-up over the change feed after
# A recorded 10,000 sales, and a new till's first download.
if(TARGET tendaro_core_state AND TARGET tendaro_cloud_functions)
  add_executable(bench_sync ${CMAKE_CURRENT_LIST_DIR}/sync_bench.cpp)
  tendaro_target_defaults(bench_sync)
  target_link_libraries(bench_sync PRIVATE tendaro_core_state tendaro_cloud_functions benchmark::benchmark)
endif()
