# What `cmake --install <tree> --strip` puts where Linux desktops and screensaver hosts look for
# it, and the Debian package CPack makes of the same rules (`cmake --build <tree> --target
# package`). The list of installed files is packaging/installed-files.txt, which the install test
# and CI's package check hold the install to. The fuzz and ThreadSanitizer trees build no programs
# and install nothing.
if(BUILD_FUZZERS OR ND_TSAN)
    return()
endif()
include(GNUInstallDirs)

set(ND_PACKAGE_NAME nivor-dorvin-3d-screensaver)
set(player nivor-dorvin-3d-screensaver)
set(settings nivor-dorvin-3d-screensaver-settings)
set(source_dir ${CMAKE_CURRENT_LIST_DIR})
set(output_dir ${CMAKE_BINARY_DIR}/packaging)
# Folders are made readable by everyone whatever the umask of the one who installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The programs carry every resource they use: the binaries and the tray module are the whole of them.
install(TARGETS ${player} ${settings} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The player's tray icon, which it loads in wallpaper mode only.
get_property(tray_module_dir GLOBAL PROPERTY ND_TRAY_MODULE_DIR)
install(TARGETS tray_qt LIBRARY DESTINATION ${tray_module_dir})

# XScreenSaver's settings dialog finds the description by the program's name; MATE's and Xfce's
# screensaver settings list the entries in applications/screensavers.
install(FILES ${source_dir}/${player}.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)
install(FILES ${source_dir}/${player}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications/screensavers)
install(FILES ${source_dir}/${settings}.desktop ${source_dir}/${player}-wallpaper.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${source_dir}/com.brightvane.NivorDorvin3DScreensaver.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon theme's images are the sizes of the icon the settings program embeds.
get_property(icon_dir GLOBAL PROPERTY ND_ICON_CONTENT_DIR)
get_property(icon_sizes GLOBAL PROPERTY ND_ICON_SIZES)
foreach(size IN LISTS icon_sizes)
    install(FILES ${icon_dir}/Program-${size}.png RENAME ${player}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Debian's rules want the manual pages and the changelog compressed, and the gzip header without a
# time stamp, so that every build gives the same bytes.
set(compressed "")
foreach(file ${player}.6 ${settings}.6 changelog)
    add_custom_command(OUTPUT ${output_dir}/${file}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
        COMMAND sh -c "gzip -9 -n -c \"$0\" >\"$1\"" ${source_dir}/${file} ${output_dir}/${file}.gz
        DEPENDS ${source_dir}/${file}
        COMMENT "Compressing ${file}"
        VERBATIM)
    list(APPEND compressed ${output_dir}/${file}.gz)
endforeach()
add_custom_target(install_documents ALL DEPENDS ${compressed})
install(FILES ${output_dir}/${player}.6.gz ${output_dir}/${settings}.6.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${source_dir}/copyright ${output_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${ND_PACKAGE_NAME})

# What the install takes from the tree, and nothing more: no test or benchmark.
add_custom_target(installed_targets)
add_dependencies(installed_targets ${player} ${settings} tray_qt install_documents icon_content)

# The Debian package: `cmake --build <tree> --target package` makes
# nivor-dorvin-3d-screensaver_<version>_<arch>.deb in the tree of the same files, with the shared
# libraries it needs found by dpkg-shlibdeps. It builds only what it installs: neither the package
# nor the install it stages waits for the whole tree (`cmake --install` builds nothing anyway).
set(CMAKE_SKIP_PACKAGE_ALL_DEPENDENCY ON)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
file(CONFIGURE OUTPUT ${output_dir}/build-installed-targets.cmake CONTENT [[
execute_process(COMMAND "@CMAKE_COMMAND@" --build "@CMAKE_BINARY_DIR@" --target installed_targets
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "Building what the package installs failed")
endif()
]] @ONLY)
set(CPACK_INSTALL_SCRIPTS ${output_dir}/build-installed-targets.cmake)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ND_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Brightvane)
set(CPACK_PACKAGE_CONTACT
    "Nivor Dorvin maintainers <maintainers@users.noreply.c-seed-7f03c85a.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "animated winter night with a sleigh and eight reindeer (screensaver)")
# The control file takes the lines as they are: each under 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "A real-time 3D screensaver: a sleigh with its driver, drawn by a team of eight"
    "reindeer, flies over a snow-covered landscape with towns, a river, clouds, fog"
    "and falling snow, to sleigh bells, wind and music or the user's own playlist."
    "It runs full screen on every monitor, in the window of a screensaver host"
    "such as XScreenSaver, or as an animated desktop wallpaper beneath the windows,"
    "and comes with a settings program.")
# The programs go stripped; their symbols go beside the package into
# nivor-dorvin-3d-screensaver-dbgsym_<version>_<arch>.ddeb, under /usr/lib/debug/.build-id/, where
# the build-id a crash report names finds them.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the programs open themselves, which dpkg-shlibdeps cannot see (tools/check-package.sh holds
# every object they load to these and what the linked libraries bring). Needed: the GL and EGL
# dispatch with Mesa's drivers, and Qt's platform plugins for the settings program and the tray.
# Recommended: FFmpeg, which decodes the user's music (its sonames follow the headers built
# against), the X server's core fonts, which SDL's message boxes draw with, and Qt's Wayland
# platform, which shows a message box in a Wayland session; without them the title still runs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libegl1, libgl1, libgl1-mesa-dri, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libavcodec59, libavformat59, libavutil57, libswresample4, qt6-wayland, xfonts-base")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS xscreensaver)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
