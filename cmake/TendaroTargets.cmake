# Shared settings for the project's own targets.

set(TENDARO_WARNINGS
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wold-style-cast -Wimplicit-fallthrough)

# tendaro_target_defaults(<target>): warnings (as errors when TENDARO_WERROR)
# for code we write; generated moc/rcc sources get no -Werror surprises because
# Qt 6.4's output builds clean with this set.
function(tendaro_target_defaults target)
  target_compile_options(${target} PRIVATE ${TENDARO_WARNINGS})
  if(TENDARO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# tendaro_test(<name> SOURCES ... LIBS ... [LABELS ...] [QT]): one GoogleTest
# executable registered with CTest. QT tests get the offscreen QApplication main.
function(tendaro_test name)
  cmake_parse_arguments(T "QT" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  tendaro_target_defaults(${name})
  if(T_QT)
    target_link_libraries(${name} PRIVATE ${T_LIBS} tendaro_qt_test_main GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  endif()
  set(props)
  if(T_LABELS)
    set(props PROPERTIES LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${props})
endfunction()
