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

# tendaro_test(<name> SOURCES ... LIBS ... [LABELS ...] [QT]): the GoogleTest
# program of one layer, registered with CTest test by test (every test its own
# entry, named Suite.Test, carrying LABELS). QT programs get the offscreen
# QApplication main. A program per layer rather than per area: every Qt test
# program's link costs, and CI runs on two cores.
function(tendaro_test name)
  cmake_parse_arguments(T "QT" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  tendaro_target_defaults(${name})
  if(T_QT)
    target_link_libraries(${name} PRIVATE ${T_LIBS} tendaro_qt_test_main GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  endif()
  set_property(TARGET ${name} PROPERTY TENDARO_TEST_LABELS "${T_LABELS}")
  set_property(TARGET ${name} PROPERTY TENDARO_TEST_GROUPS "")
  # Registered at the end of the folder, once tendaro_test_labels has named
  # the suites that carry more labels.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _tendaro_register_tests [[${name}]])")
endfunction()

# tendaro_test_labels(<name> SUITES <suite>... LABELS <label>...): the tests
# of these suites (plain, fixture, parameterised or typed) carry LABELS as
# well as the program's own, e.g. the suites that need real devices. A suite
# belongs to at most one such group.
function(tendaro_test_labels name)
  cmake_parse_arguments(T "" "" "SUITES;LABELS" ${ARGN})
  if(NOT T_SUITES OR NOT T_LABELS)
    message(FATAL_ERROR "tendaro_test_labels(${name}): SUITES and LABELS are both needed")
  endif()
  get_property(groups TARGET ${name} PROPERTY TENDARO_TEST_GROUPS)
  list(LENGTH groups index)
  set(patterns)
  foreach(suite IN LISTS T_SUITES)
    get_property(owner TARGET ${name} PROPERTY TENDARO_TEST_SUITE_${suite})
    if(owner)
      message(FATAL_ERROR "tendaro_test_labels(${name}): suite ${suite} is already in a group")
    endif()
    set_property(TARGET ${name} PROPERTY TENDARO_TEST_SUITE_${suite} ON)
    # Parameterised and typed suites are listed as <prefix>/<suite>.<test>.
    list(APPEND patterns "${suite}.*" "*/${suite}.*" "${suite}/*")
  endforeach()
  list(JOIN patterns ":" filter)
  set_property(TARGET ${name} APPEND PROPERTY TENDARO_TEST_GROUPS ${index})
  set_property(TARGET ${name} PROPERTY TENDARO_TEST_GROUP_${index}_FILTER "${filter}")
  set_property(TARGET ${name} PROPERTY TENDARO_TEST_GROUP_${index}_LABELS "${T_LABELS}")
endfunction()

function(_tendaro_discover target filter labels)
  list(APPEND labels ${ARGN})
  get_property(counter TARGET ${target} PROPERTY CTEST_DISCOVERED_TEST_COUNTER)
  if(NOT counter)
    set(counter 0)
  endif()
  math(EXPR counter "${counter} + 1")
  set(list_var "${target}_${counter}_TESTS")
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    TEST_FILTER "${filter}" TEST_LIST ${list_var})
  # Labels are set by a script of our own that runs after the discovery's:
  # the discovery's PROPERTIES keep only the first of several labels.
  if(labels)
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}[${counter}]_labels.cmake")
    file(WRITE "${script}"
      "foreach(test IN LISTS ${list_var})\n"
      "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${labels}\")\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()

function(_tendaro_register_tests name)
  get_property(base_labels TARGET ${name} PROPERTY TENDARO_TEST_LABELS)
  get_property(groups TARGET ${name} PROPERTY TENDARO_TEST_GROUPS)
  set(grouped)
  foreach(index IN LISTS groups)
    get_property(filter TARGET ${name} PROPERTY TENDARO_TEST_GROUP_${index}_FILTER)
    get_property(labels TARGET ${name} PROPERTY TENDARO_TEST_GROUP_${index}_LABELS)
    _tendaro_discover(${name} "${filter}" "${base_labels}" "${labels}")
    list(APPEND grouped "${filter}")
  endforeach()
  # The rest of the program: every test not in a group.
  set(rest "")
  if(grouped)
    list(JOIN grouped ":" rest)
    set(rest "-${rest}")
  endif()
  _tendaro_discover(${name} "${rest}" "${base_labels}")
endfunction()
