# Sanitizer and fuzzer flags apply to every target of the tree, so that the engine library and
# the tests that link it are instrumented alike. Host tools that generate content opt out with
# nd_no_sanitize(<target>) so content generation stays fast.
set(ND_SANITIZER_FLAGS "")
if(ND_SANITIZE AND ND_TSAN)
    message(FATAL_ERROR "ND_SANITIZE and ND_TSAN cannot be combined; use separate build trees")
endif()
if(ND_SANITIZE)
    set(ND_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
elseif(ND_TSAN)
    set(ND_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()
if(BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "BUILD_FUZZERS needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
    endif()
    list(APPEND ND_SANITIZER_FLAGS -fsanitize=fuzzer-no-link,address,undefined
        -fno-omit-frame-pointer)
endif()
if(ND_SANITIZER_FLAGS)
    add_compile_options(${ND_SANITIZER_FLAGS})
    add_link_options(${ND_SANITIZER_FLAGS})
    # For the code that must allow for an instrumented build's slower pace (clang, unlike GCC,
    # names no sanitizer in a predefined macro).
    add_compile_definitions(ND_SANITIZED_BUILD)
    # These trees are for finding faults, not for speed: line tables are all their reports
    # need, and -O1 halves the compile time of the heavy files. (Given after the build type's
    # flags, so these win.)
    add_compile_options(-g1 -O1)
endif()

# Every program of an AddressSanitizer tree carries one list of leaks the checker ignores.
if(ND_SANITIZE)
    add_library(nd_leak_suppressions OBJECT
        ${PROJECT_SOURCE_DIR}/src/Platform/System/LeakSuppressions.cpp)
endif()
function(nd_use_leak_suppressions target)
    if(TARGET nd_leak_suppressions)
        target_link_libraries(${target} PRIVATE nd_leak_suppressions)
    endif()
endfunction()

function(nd_no_sanitize target)
    if(ND_SANITIZER_FLAGS)
        target_compile_options(${target} PRIVATE -fno-sanitize=all)
        target_link_options(${target} PRIVATE -fno-sanitize=all)
    endif()
endfunction()

# GCC 12's maybe-uninitialized analysis reports false positives inside the standard library
# (std::regex, std::function) when sanitizers are on.
if(ND_SANITIZER_FLAGS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(nd_warnings INTERFACE -Wno-maybe-uninitialized)
endif()
