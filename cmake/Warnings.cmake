# Warnings are on for our own code and kept at zero. Two options are for C++ only: C sources
# (generated protocol code) would warn about them.
add_library(nd_warnings INTERFACE)
target_compile_options(nd_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor> -Wcast-align
    $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual> -Wformat=2 -Wimplicit-fallthrough)
if(ND_WERROR)
    target_compile_options(nd_warnings INTERFACE -Werror)
endif()
