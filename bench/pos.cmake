# The point of sale on a catalogue of 10,000 products: a search keystroke,
# opening the screen, and saving a 10-line cart with the durable store.
if(TARGET tendaro_features_sales)
  add_executable(bench_pos pos_bench.cpp)
  tendaro_target_defaults(bench_pos)
  target_link_libraries(bench_pos PRIVATE tendaro_features_sales Qt6::Widgets benchmark::benchmark)
endif()
