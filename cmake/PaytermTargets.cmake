# Shared build settings and the helpers every directory uses to declare its
# libraries, tests, benchmarks and fuzz targets.

set(PAYTERM_WARNINGS -Wall -Wextra)
if(PAYTERM_WERROR)
  list(APPEND PAYTERM_WARNINGS -Werror)
endif()

if(PAYTERM_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g -O1)
  add_link_options(-fsanitize=address,undefined)
elseif(PAYTERM_SANITIZE STREQUAL "undefined")
  # UndefinedBehaviorSanitizer alone: the cross build's checks, where
  # AddressSanitizer's shadow memory does not fit a 32-bit process under qemu.
  add_compile_options(-fsanitize=undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -O1)
  add_link_options(-fsanitize=undefined)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    # ARM instructions, not Thumb: a Thumb function's address is odd, and the
    # alignment check (the one that matters most on ARM) takes every reference
    # to a function for a misaligned one.
    add_compile_options(-marm)
  endif()
elseif(PAYTERM_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g -O1)
  add_link_options(-fsanitize=thread)
elseif(NOT PAYTERM_SANITIZE STREQUAL "")
  message(FATAL_ERROR "PAYTERM_SANITIZE must be address, undefined, thread or empty")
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

# A cross build (the terminal's 32-bit ARM) makes its generated sources with
# programs built for the build machine: a native build tree of the same source
# under host-tools/, of which only the generators are built. A generator never
# runs under the emulator, and the files it writes are the same on every target.
option(PAYTERM_HOST_TOOLS_ONLY "Native tree that only builds the generators of a cross build" OFF)
if(CMAKE_CROSSCOMPILING)
  set(PAYTERM_HOST_TOOLS_DIR ${CMAKE_BINARY_DIR}/host-tools)
  set(PAYTERM_HOST_C_COMPILER gcc CACHE STRING "C compiler of the build machine, for the generators")
  set(PAYTERM_HOST_CXX_COMPILER g++ CACHE STRING "C++ compiler of the build machine, for the generators")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=PKG_CONFIG_PATH --unset=PKG_CONFIG_LIBDIR
            ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR} -B ${PAYTERM_HOST_TOOLS_DIR} -G Ninja
            -DCMAKE_BUILD_TYPE=Release -DPAYTERM_HOST_TOOLS_ONLY=ON -DPAYTERM_WERROR=${PAYTERM_WERROR}
            -DCMAKE_C_COMPILER=${PAYTERM_HOST_C_COMPILER} -DCMAKE_CXX_COMPILER=${PAYTERM_HOST_CXX_COMPILER}
    OUTPUT_QUIET
    RESULT_VARIABLE host_rc)
  if(NOT host_rc EQUAL 0)
    message(FATAL_ERROR "payterm: the native tree of the generators in ${PAYTERM_HOST_TOOLS_DIR} did not configure")
  endif()
  # One native build at a time: two ninja runs in one tree would trample each other.
  set_property(GLOBAL APPEND PROPERTY JOB_POOLS payterm_host_tools=1)
  set(PAYTERM_HOST_TOOLS_ROOT ${PAYTERM_HOST_TOOLS_DIR})
  # A test that starts one of the build's own programs (the switch simulator,
  # posctl) starts it under the emulator too.
  set(emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
  list(POP_FRONT emulator emulator_program)
  find_program(PAYTERM_EMULATOR_PROGRAM ${emulator_program} REQUIRED)
  list(JOIN emulator " " emulator_args)
  set(PAYTERM_EMULATOR_WORDS "${PAYTERM_EMULATOR_PROGRAM} ${emulator_args}")
  # Directory listing under the emulator as on the device (see the source).
  add_library(payterm_emulated_readdir SHARED ${CMAKE_SOURCE_DIR}/tests/support/emulated_readdir.c)
  target_compile_options(payterm_emulated_readdir PRIVATE ${PAYTERM_WARNINGS})
  set(PAYTERM_EMULATED_ENV "QEMU_SET_ENV=LD_PRELOAD=$<TARGET_FILE:payterm_emulated_readdir>")
else()
  set(PAYTERM_HOST_TOOLS_ROOT ${CMAKE_BINARY_DIR})
  set(PAYTERM_EMULATOR_WORDS "")
endif()

# payterm_host_tool(name SOURCES ... [LIBS ...]): a program the build runs to
# make sources or data files (a text encoder, the logo maker). Refer to it by
# its target name in add_custom_command's COMMAND and DEPENDS, as for any
# program; in a cross build the name stands for the native program.
function(payterm_host_tool name)
  cmake_parse_arguments(H "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT CMAKE_CROSSCOMPILING)
    add_executable(${name} ${H_SOURCES})
    target_compile_options(${name} PRIVATE ${PAYTERM_WARNINGS})
    if(H_LIBS)
      target_link_libraries(${name} PRIVATE ${H_LIBS})
    endif()
    return()
  endif()
  file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  set(exe ${PAYTERM_HOST_TOOLS_DIR}/${rel}/${name})
  add_custom_target(${name}_native
    COMMAND ${CMAKE_COMMAND} --build ${PAYTERM_HOST_TOOLS_DIR} --target ${name}
    BYPRODUCTS ${exe}
    JOB_POOL payterm_host_tools
    COMMENT "Building ${name} for the build machine"
    VERBATIM)
  add_executable(${name} IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${exe} CROSSCOMPILING_EMULATOR ""
    PAYTERM_NATIVE_BUILD ${name}_native)
endfunction()

# Target-level dependencies that also reach the native build of a generator.
function(payterm_depends_on target)
  foreach(dep ${ARGN})
    if(TARGET ${dep})
      get_target_property(native ${dep} PAYTERM_NATIVE_BUILD)
      if(native)
        set(dep ${native})
      endif()
    endif()
    add_dependencies(${target} ${dep})
  endforeach()
endfunction()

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
  if(PAYTERM_FUZZ OR PAYTERM_HOST_TOOLS_ONLY)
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
    PAYTERM_BINARY_ROOT="${CMAKE_BINARY_DIR}"
    PAYTERM_HOST_TOOLS_ROOT="${PAYTERM_HOST_TOOLS_ROOT}"
    PAYTERM_EMULATOR="${PAYTERM_EMULATOR_WORDS}")
  if(T_DEPENDS)
    payterm_depends_on(${name} ${T_DEPENDS})
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  if(T_INCLUDE)
    target_include_directories(${name} PRIVATE ${T_INCLUDE})
  endif()
  set(work ${CMAKE_BINARY_DIR}/testwork/${name})
  file(MAKE_DIRECTORY ${work} ${work}/tmp)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${work})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  if(CMAKE_CROSSCOMPILING)
    add_dependencies(${name} payterm_emulated_readdir)
  endif()
  # TEST_TMPDIR: gtest's TempDir() is the test's own folder, never a /tmp
  # that other builds running the same test share.
  set(env "PAYTERM_SIM_DIR=${work}/sim" "TEST_TMPDIR=${work}/tmp" ${T_ENV} ${PAYTERM_EMULATED_ENV}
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
  if(PAYTERM_FUZZ OR PAYTERM_HOST_TOOLS_ONLY OR PAYTERM_SANITIZE STREQUAL "thread" OR NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_compile_options(${name} PRIVATE ${PAYTERM_WARNINGS})
  target_link_libraries(${name} PRIVATE ${B_LIBS} sim_control benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE PAYTERM_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
endfunction()

# payterm_add_fuzzer(name SOURCES ... LIBS ... [CORPUS dir]): a libFuzzer
# target, run under ctest in the fuzz build for its entry "name=seconds" in
# PAYTERM_FUZZ_BUDGETS, else PAYTERM_FUZZ_SECONDS. The corpus directory holds
# its seeds and the inputs it once failed on (the regression table).
function(payterm_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT PAYTERM_FUZZ OR PAYTERM_HOST_TOOLS_ONLY)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE ${PAYTERM_WARNINGS})
  target_link_libraries(${name} PRIVATE ${F_LIBS} sim_control)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE PAYTERM_BINARY_ROOT="${CMAKE_BINARY_DIR}")
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(payterm_fuzzers ${name})
  set(work ${CMAKE_BINARY_DIR}/fuzzwork/${name})
  file(MAKE_DIRECTORY ${work}/corpus)
  set(seconds ${PAYTERM_FUZZ_SECONDS})
  foreach(budget ${PAYTERM_FUZZ_BUDGETS})
    if(budget MATCHES "^${name}=([0-9]+)$")
      set(seconds ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(args -max_total_time=${seconds} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix=${work}/ ${work}/corpus)
  if(F_CORPUS)
    list(APPEND args ${F_CORPUS})
  endif()
  add_test(NAME ${name} COMMAND ${name} ${args} WORKING_DIRECTORY ${work})
  # The longest budgets start first.
  set_tests_properties(${name} PROPERTIES TIMEOUT 900 LABELS fuzz COST ${seconds}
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
  payterm_add_test(${target}_shape SOURCES ${PROJECT_SOURCE_DIR}/tests/support/library_shape_test.cpp
    DEPENDS ${target})
  if(TARGET ${target}_shape)
    target_compile_definitions(${target}_shape PRIVATE KEYLIB="${target}")
  endif()
endfunction()
