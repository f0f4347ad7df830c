# Shared settings for the project's own targets.

set(TENDARO_WARNINGS
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wold-style-cast -Wimplicit-fallthrough)

# tendaro_target_defaults(<target>): warnings (as errors when TENDARO_WERROR)
# for code we write; generated moc/rcc sources get no -Werror surprises because
# Qt 6.4's output builds clean with this set.
function(tendaro_target_defaults target)
  _tendaro_warnings(${target})
  # Decided at the end of the folder, when the target's libraries are known.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _tendaro_use_precompiled_headers [[${target}]])")
endfunction()

function(_tendaro_warnings target)
  target_compile_options(${target} PRIVATE ${TENDARO_WARNINGS})
  if(TENDARO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Precompiled headers: the standard library, Qt and QCoro parts that nearly
# every file includes (and GoogleTest in test programs), compiled once and
# reused by every Qt target. GCC takes a precompiled header only where it was
# built with the same code model and debug settings, so there are two: one
# for libraries (position-independent code) and one for test programs
# (position-independent executables). Headers whose meaning depends on a
# target's own macros (QtTest reads QT_TESTCASE_BUILDDIR) stay out. The
# record store and its tests (plain C++) and the benchmarks take none, nor
# does a target with the property TENDARO_NO_PCH (built with other macros).
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them.
set(TENDARO_PCH_HEADERS
  <algorithm> <array> <chrono> <cstdint> <functional> <map> <memory> <optional> <string> <string_view>
  <utility> <vector>
  <QApplication> <QByteArray> <QColor> <QDateTime> <QDebug> <QDir> <QFile> <QHash> <QHBoxLayout> <QLabel>
  <QLineEdit> <QList> <QObject> <QPainter> <QPointer> <QPushButton> <QString> <QStringList> <QTimer>
  <QVBoxLayout> <QWidget>
  <QCoro/QCoroTask> <tl/expected.hpp>)

# Creates the two targets that own the precompiled headers (after Qt, QCoro,
# tl-expected and GoogleTest have been found).
function(tendaro_precompiled_header_targets)
  set(dir ${CMAKE_BINARY_DIR}/precompiled)
  file(CONFIGURE OUTPUT ${dir}/library_anchor.cpp CONTENT "int tendaro_precompiled_anchor() { return 0; }\n")
  file(CONFIGURE OUTPUT ${dir}/program_anchor.cpp CONTENT "int main() { return 0; }\n")
  add_library(tendaro_pch_library STATIC ${dir}/library_anchor.cpp)
  add_executable(tendaro_pch_program ${dir}/program_anchor.cpp)
  foreach(target tendaro_pch_library tendaro_pch_program)
    _tendaro_warnings(${target})
    set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    # Only the macros every Qt target has (QT_CORE_LIB, QT_NO_DEBUG): GCC
    # refuses a precompiled header built with a macro the file lacks, such as
    # QT_WIDGETS_LIB in a library without widgets.
    target_link_libraries(${target} PRIVATE Qt6::Core)
    foreach(lib Qt6::Gui Qt6::Widgets QCoro6::Core tl::expected)
      target_include_directories(${target} SYSTEM PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
    _tendaro_ccache_pch(${target})
  endforeach()
  target_link_libraries(tendaro_pch_program PRIVATE GTest::gtest)
  target_precompile_headers(tendaro_pch_library PRIVATE ${TENDARO_PCH_HEADERS})
  target_precompile_headers(tendaro_pch_program PRIVATE ${TENDARO_PCH_HEADERS} <gtest/gtest.h>)
endfunction()

# ccache caches a file that uses a precompiled header only with these
# settings (its manual): the launcher sets the sloppiness, this the flag.
function(_tendaro_ccache_pch target)
  if(CCACHE_PROGRAM)
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  endif()
endfunction()

function(_tendaro_uses_qt target out)
  get_property(qt_test TARGET ${target} PROPERTY TENDARO_QT_TEST)
  get_property(libs TARGET ${target} PROPERTY LINK_LIBRARIES)
  set(uses OFF)
  if(qt_test)
    set(uses ON)
  endif()
  foreach(lib IN LISTS libs)
    if(lib MATCHES "^(Qt6::|QCoro6::|tendaro_)" AND NOT lib MATCHES "^tendaro_store")
      set(uses ON)
    endif()
  endforeach()
  set(${out} ${uses} PARENT_SCOPE)
endfunction()

function(_tendaro_use_precompiled_headers target)
  if(NOT TARGET tendaro_pch_library)
    return()
  endif()
  _tendaro_uses_qt(${target} uses_qt)
  get_property(opted_out TARGET ${target} PROPERTY TENDARO_NO_PCH)
  if(NOT uses_qt OR opted_out)
    return()
  endif()
  get_property(type TARGET ${target} PROPERTY TYPE)
  get_property(is_test TARGET ${target} PROPERTY TENDARO_TEST_LABELS SET)
  if(type STREQUAL "EXECUTABLE" AND is_test)
    target_precompile_headers(${target} REUSE_FROM tendaro_pch_program)
  elseif(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "SHARED_LIBRARY")
    target_precompile_headers(${target} REUSE_FROM tendaro_pch_library)
  else()
    return()
  endif()
  _tendaro_ccache_pch(${target})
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
    set_property(TARGET ${name} PROPERTY TENDARO_QT_TEST ON)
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
