# Warnings are on for our own code and kept at zero.
add_library(nd_warnings INTERFACE)
target_compile_options(nd_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
    -Wformat=2 -Wimplicit-fallthrough)
if(ND_WERROR)
    target_compile_options(nd_warnings INTERFACE -Werror)
endif()
