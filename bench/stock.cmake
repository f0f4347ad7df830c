# The stock lists on a shop of 10,000 products: filtering per keystroke
# (pure listing and through the screens, model reset included).
if(TARGET tendaro_features_inventory)
  add_executable(bench_stock ${CMAKE_CURRENT_LIST_DIR}/stock_bench.cpp)
  tendaro_target_defaults(bench_stock)
  target_link_libraries(bench_stock PRIVATE tendaro_features_inventory benchmark::benchmark)
endif()
