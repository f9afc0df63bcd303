# Shared build settings and the helpers every directory uses to declare its
# libraries, tests, benchmarks and fuzz targets.

set(PAYTERM_WARNINGS -Wall -Wextra)
if(PAYTERM_WERROR)
  list(APPEND PAYTERM_WARNINGS -Werror)
endif()

if(PAYTERM_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g -O1)
  add_link_options(-fsanitize=address,undefined)
elseif(PAYTERM_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g -O1)
  add_link_options(-fsanitize=thread)
elseif(NOT PAYTERM_SANITIZE STREQUAL "")
  message(FATAL_ERROR "PAYTERM_SANITIZE must be address, thread or empty")
endif()
if(PAYTERM_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g -O1)
  add_link_options(-fsanitize=address,undefined)
endif()

# Test equipment and tests find the repository's fixtures here.
set(PAYTERM_SOURCE_ROOT ${CMAKE_SOURCE_DIR})
set(PAYTERM_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/cmake/sanitizers)

add_custom_target(payterm_threaded_tests)
add_custom_target(payterm_fuzzers)

# payterm_library(name [SHARED|STATIC] [PIC] SOURCES ... [PUBLIC_INCLUDE ...]
#                 [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
function(payterm_library name)
  cmake_parse_arguments(L "SHARED;PIC" "" "SOURCES;PUBLIC_INCLUDE;PUBLIC_LIBS;PRIVATE_LIBS;PRIVATE_INCLUDE" ${ARGN})
  if(NOT L_SOURCES)
    # A component whose first source has not landed yet.
    message(STATUS "payterm: ${name} has no sources yet; skipped")
    return()
  endif()
  if(L_SHARED)
    add_library(${name} SHARED ${L_SOURCES})
  else()
    add_library(${name} STATIC ${L_SOURCES})
  endif()
  if(L_PIC OR L_SHARED)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  target_compile_options(${name} PRIVATE ${PAYTERM_WARNINGS})
  if(L_PUBLIC_INCLUDE)
    target_include_directories(${name} PUBLIC ${L_PUBLIC_INCLUDE})
  endif()
  if(L_PRIVATE_INCLUDE)
    target_include_directories(${name} PRIVATE ${L_PRIVATE_INCLUDE})
  endif()
  target_link_libraries(${name} PUBLIC ${L_PUBLIC_LIBS} PRIVATE ${L_PRIVATE_LIBS})
endfunction()

# payterm_add_test(name SOURCES ... LIBS ... [THREADED] [TIMEOUT s] [DEPENDS targets]
#                  [INCLUDE dirs])
# One ctest entry per test program, run in a working directory of its own so
# that tests which keep files (database, settings, simulator state) never meet.
function(payterm_add_test name)
  cmake_parse_arguments(T "THREADED" "TIMEOUT" "SOURCES;LIBS;DEPENDS;ENV;INCLUDE" ${ARGN})
  if(PAYTERM_FUZZ)
    return()
  endif()
  if(PAYTERM_SANITIZE STREQUAL "thread" AND NOT T_THREADED)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${PAYTERM_WARNINGS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} sim_control GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    PAYTERM_SOURCE_ROOT="${CMAKE_SOURCE_DIR}"
    PAYTERM_BINARY_ROOT="${CMAKE_BINARY_DIR}")
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  if(T_INCLUDE)
    target_include_directories(${name} PRIVATE ${T_INCLUDE})
  endif()
  set(work ${CMAKE_BINARY_DIR}/testwork/${name})
  file(MAKE_DIRECTORY ${work})
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${work})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set(env "PAYTERM_SIM_DIR=${work}/sim" ${T_ENV}
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
    "LSAN_OPTIONS=suppressions=${PAYTERM_SUPPRESSIONS}/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PAYTERM_SUPPRESSIONS}/tsan.supp")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
  if(T_THREADED)
    set_tests_properties(${name} PROPERTIES LABELS threaded)
    add_dependencies(payterm_threaded_tests ${name})
  endif()
endfunction()

# payterm_add_benchmark(name SOURCES ... LIBS ...): built in every plain build,
# run by scripts/bench.sh, never by the test suite.
function(payterm_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(PAYTERM_FUZZ OR PAYTERM_SANITIZE STREQUAL "thread" OR NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_compile_options(${name} PRIVATE ${PAYTERM_WARNINGS})
  target_link_libraries(${name} PRIVATE ${B_LIBS} sim_control benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE PAYTERM_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
endfunction()

# payterm_add_fuzzer(name SOURCES ... LIBS ... [CORPUS dir]): a libFuzzer
# target, run for PAYTERM_FUZZ_SECONDS under ctest in the fuzz build. The
# corpus directory holds the inputs it once failed on (the regression table).
function(payterm_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT PAYTERM_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE ${PAYTERM_WARNINGS})
  target_link_libraries(${name} PRIVATE ${F_LIBS} sim_control)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(payterm_fuzzers ${name})
  set(work ${CMAKE_BINARY_DIR}/fuzzwork/${name})
  file(MAKE_DIRECTORY ${work}/corpus)
  set(args -max_total_time=${PAYTERM_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 ${work}/corpus)
  if(F_CORPUS)
    list(APPEND args ${F_CORPUS})
  endif()
  add_test(NAME ${name} COMMAND ${name} ${args} WORKING_DIRECTORY ${work})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900 LABELS fuzz
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${PAYTERM_SUPPRESSIONS}/lsan.supp")
endfunction()

# payterm_glob_tests(prefix LIBS ...): one test program per test_<name>.cpp in
# the calling directory, named <prefix>_<name>; a name holding "threaded" also
# runs under ThreadSanitizer.
function(payterm_glob_tests prefix)
  cmake_parse_arguments(G "" "" "LIBS;DEPENDS;INCLUDE" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "^test_" "" stem ${stem})
    set(threaded)
    if(stem MATCHES "threaded")
      set(threaded THREADED)
    endif()
    set(deps)
    if(G_DEPENDS)
      set(deps DEPENDS ${G_DEPENDS})
    endif()
    set(incs)
    if(G_INCLUDE)
      set(incs INCLUDE ${G_INCLUDE})
    endif()
    payterm_add_test(${prefix}_${stem} SOURCES ${src} LIBS ${G_LIBS} ${threaded} ${deps} ${incs})
  endforeach()
endfunction()

# payterm_key_library(target output SOURCES ... MAP script [LIBS ...] [KXLIB]):
# a key-loading library lib<output>.so, put in ${CMAKE_BINARY_DIR}/lib beside
# the others, that exports only the names its version script makes global.
# KXLIB links in the library's own whole copy of the utility library, local
# unless the script names one of its functions.
function(payterm_key_library target output)
  cmake_parse_arguments(K "KXLIB" "MAP" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${K_SOURCES})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
    POSITION_INDEPENDENT_CODE ON
    LINK_DEPENDS ${K_MAP})
  target_compile_options(${target} PRIVATE ${PAYTERM_WARNINGS})
  target_link_options(${target} PRIVATE -Wl,--version-script=${K_MAP} -Wl,--as-needed)
  target_link_libraries(${target} PRIVATE ${K_LIBS})
  if(K_KXLIB)
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,kxlib>")
  endif()
endfunction()

# payterm_key_library_shape_test(target): <target>_shape compares the
# library's defined names and needed libraries with the lists in
# tests/<target>/ (defined.txt, needed.txt).
function(payterm_key_library_shape_test target)
  payterm_add_test(${target}_shape SOURCES ${PROJECT_SOURCE_DIR}/tests/library_shape_test.cpp
    INCLUDE ${PROJECT_SOURCE_DIR}/tests DEPENDS ${target})
  if(TARGET ${target}_shape)
    target_compile_definitions(${target}_shape PRIVATE KEYLIB="${target}")
  endif()
endfunction()
