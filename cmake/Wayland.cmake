# Client code for a Wayland protocol, made at build time by wayland-scanner from a description of
# the protocol's interfaces.

# nd_wayland_client_code(<xml> <name> <header_var> <code_var>): wayland-<name>-client.h and
# wayland-<name>-code.c in the calling folder's build folder, their paths in the variables.
function(nd_wayland_client_code xml name header_var code_var)
    find_package(PkgConfig REQUIRED)
    pkg_get_variable(scanner wayland-scanner wayland_scanner)
    get_filename_component(xml ${xml} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(header ${CMAKE_CURRENT_BINARY_DIR}/wayland-${name}-client.h)
    set(code ${CMAKE_CURRENT_BINARY_DIR}/wayland-${name}-code.c)
    add_custom_command(
        OUTPUT ${header} ${code}
        COMMAND ${scanner} client-header ${xml} ${header}
        COMMAND ${scanner} private-code ${xml} ${code}
        DEPENDS ${xml}
        VERBATIM)
    # Generated code is not ours to keep warning-free (and the C++ warning options do not apply).
    set_source_files_properties(${code} PROPERTIES COMPILE_OPTIONS -w)
    set(${header_var} ${header} PARENT_SCOPE)
    set(${code_var} ${code} PARENT_SCOPE)
endfunction()
