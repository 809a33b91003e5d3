# Helpers every module uses to declare its tests, fuzzers and benchmarks the same way.
include(GoogleTest)

# What every test runs with. No session bus of the machine's is reached and none is started: a
# program without a bus address has libdbus autolaunch one, forking a child that runs code before
# its exec, and under the sanitizers a lock another thread held at the fork hangs that child and the
# program reading from it. A test that wants a bus sets the address of a private one.
set(ND_TEST_ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/session-bus")

# nd_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [ENVIRONMENT <variable>=<value>])
# One GoogleTest executable; each TEST becomes a ctest case through gtest_discover_tests, run
# with ND_TEST_ENVIRONMENT and the given environment variables set over the caller's.
function(nd_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    set(labels ${ARG_LABELS})
    if(NOT labels)
        set(labels unit)
    endif()
    # The fuzz tree builds fuzzers only; the ThreadSanitizer tree only the threaded suites.
    if(BUILD_FUZZERS OR (ND_TSAN AND NOT "threads" IN_LIST labels))
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/Support/FreshRandomState.cpp)
    target_link_libraries(${name} PRIVATE engine nd_warnings GTest::gtest GTest::gmock
        GTest::gtest_main ${ARG_LIBS})
    nd_use_leak_suppressions(${name})
    # Shared test helpers are included from tests/, as "Support/<helper>.h".
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PRIVATE
        ND_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
    _nd_libs_bring_flags(own_flags "" ${ARG_LIBS})
    if(NOT own_flags)
        _nd_add_test_pch()
        target_precompile_headers(${name} REUSE_FROM nd_test_pch)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
    # Labels are set once the tests are known: passed through the discovery script, a list of
    # labels would lose all but its first entry.
    set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    set(environment ${ND_TEST_ENVIRONMENT} ${ARG_ENVIRONMENT})
    file(WRITE ${label_script} "foreach(test IN LISTS ${name}_TESTS)\n"
        "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${labels}\"\n"
        "    ENVIRONMENT \"${environment}\")\n"
        "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
endfunction()

# GoogleTest's header is parsed once per tree, into a precompiled header every suite shares. It is
# made with the suites' own flags but without their definitions: GCC takes a precompiled header
# only where the macros defined when it was made are defined alike. A suite whose libraries bring
# compile flags of their own (SDL's -D_REENTRANT) parses the header itself.
function(_nd_add_test_pch)
    if(TARGET nd_test_pch)
        return()
    endif()
    set(source ${PROJECT_BINARY_DIR}/nd_test_pch.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header's own translation unit.\n")
    add_library(nd_test_pch OBJECT EXCLUDE_FROM_ALL ${source})
    target_link_libraries(nd_test_pch PRIVATE engine nd_warnings GTest::gtest)
    target_precompile_headers(nd_test_pch PRIVATE <gtest/gtest.h>)
endfunction()

# Sets <out> to TRUE when one of the libraries given, or one its interface links, brings compile
# options or definitions. <visited> holds the libraries already looked at.
function(_nd_libs_bring_flags out visited)
    foreach(lib IN LISTS ARGN)
        if(NOT TARGET ${lib} OR lib IN_LIST visited OR lib MATCHES "^(engine|GTest::.*)$")
            continue()  # the engine and GoogleTest bring the same flags to the shared header
        endif()
        list(APPEND visited ${lib})
        get_target_property(options ${lib} INTERFACE_COMPILE_OPTIONS)
        get_target_property(definitions ${lib} INTERFACE_COMPILE_DEFINITIONS)
        get_target_property(linked ${lib} INTERFACE_LINK_LIBRARIES)
        if(NOT linked)
            set(linked "")
        endif()
        _nd_libs_bring_flags(found "${visited}" ${linked})
        if(options OR definitions OR found)
            set(${out} TRUE PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} FALSE PARENT_SCOPE)
endfunction()

# nd_add_fuzzer(<what> SOURCES ... [LIBS ...] [MAX_LEN <bytes>]): a libFuzzer target named
# fuzz_<what>, built only with BUILD_FUZZERS; test.sh runs each for a few seconds, and
# tools/fuzz-long.sh for long. MAX_LEN caps its inputs in both instead of their own sizes; the
# flags go into bin/fuzz_<what>.options, which the two pass after theirs.
function(nd_add_fuzzer what)
    cmake_parse_arguments(ARG "" "MAX_LEN" "SOURCES;LIBS" ${ARGN})
    if(NOT BUILD_FUZZERS)
        return()
    endif()
    set(options "")
    if(ARG_MAX_LEN)
        set(options "-max_len=${ARG_MAX_LEN}\n")
    endif()
    file(WRITE ${CMAKE_BINARY_DIR}/bin/fuzz_${what}.options "${options}")
    add_executable(fuzz_${what} ${ARG_SOURCES})
    target_link_libraries(fuzz_${what} PRIVATE engine nd_warnings ${ARG_LIBS})
    target_include_directories(fuzz_${what} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_options(fuzz_${what} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY ND_FUZZERS fuzz_${what})
endfunction()

# nd_add_benchmark(<name> SOURCES ... [LIBS ...]): a Google Benchmark program in build/bin.
function(nd_add_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    if(BUILD_FUZZERS OR ND_TSAN)
        return()
    endif()
    find_package(benchmark REQUIRED)
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE engine nd_warnings benchmark::benchmark ${ARG_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    nd_use_leak_suppressions(${name})
endfunction()

# nd_add_resources([DEPENDS <target>...] <resource name> <file> [<resource name> <file> ...])
# Files the programs embed as resources, found by name without regard to case; a numbered
# resource is registered under the name "#<number>" (the built-in music is "#200"). Generated
# files are given with their build-tree paths and DEPENDS names the targets that make them
# (defined before this call: the names after DEPENDS that are targets end where the pairs begin).
function(nd_add_resources)
    set(depends "")
    set(pairs "")
    set(in_depends FALSE)
    foreach(arg IN LISTS ARGN)
        if(arg STREQUAL "DEPENDS")
            set(in_depends TRUE)
        elseif(in_depends AND TARGET "${arg}")
            list(APPEND depends ${arg})
        else()
            set(in_depends FALSE)
            list(APPEND pairs "${arg}")
        endif()
    endforeach()
    list(LENGTH pairs n)
    math(EXPR odd "${n} % 2")
    if(odd)
        message(FATAL_ERROR "nd_add_resources takes pairs of resource name and file")
    endif()
    # Files are kept as absolute paths: the archive is generated from the top-level folder.
    nd_absolute_resource_pairs(pairs ${pairs})
    set_property(GLOBAL APPEND PROPERTY ND_RESOURCES ${pairs})
    set_property(GLOBAL APPEND PROPERTY ND_RESOURCE_TARGETS ${depends})
endfunction()

# Sets <out> to the pairs of resource name and file, each file made absolute from the calling
# folder.
function(nd_absolute_resource_pairs out)
    set(pairs "")
    foreach(item IN LISTS ARGN)
        list(LENGTH pairs n)
        math(EXPR odd "${n} % 2")
        if(odd)
            get_filename_component(item ${item} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        endif()
        list(APPEND pairs ${item})
    endforeach()
    set(${out} ${pairs} PARENT_SCOPE)
endfunction()
