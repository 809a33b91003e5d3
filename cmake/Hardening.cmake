# The trees without sanitizers build what the package ships: Debian's hardening for programs
# (stack protector, checked string and memory functions, read-only relocations bound at start).
# Fortification needs the optimiser, so it is left to the optimised build types.
if(NOT ND_SANITIZER_FLAGS)
    add_compile_options(-fstack-protector-strong
        $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>)
    add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
