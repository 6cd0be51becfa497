# The way back from `cmake --install`: `cmake --build build --target
# uninstall` removes what the installs from this build tree put on this
# machine, where they put it (a DESTDIR install under its staging directory),
# as their own manifest lists it.
#
# CMake's install_manifest.txt is no such list: cpack writes it too, with the
# paths of its staging tree or, in the next install, of the package, so that
# `xargs rm < install_manifest.txt` could remove files that dpkg owns. The
# installs' own manifest, chronofix-installed.txt, is kept apart from it; the
# last install rule adds to it what this install wrote, unless the install is
# cpack's. And the uninstall leaves alone any path that a package owns.
set(CHRONOFIX_INSTALLED ${PROJECT_BINARY_DIR}/chronofix-installed.txt)
configure_file(${CMAKE_CURRENT_LIST_DIR}/record-install.cmake.in
               ${PROJECT_BINARY_DIR}/record-install.cmake @ONLY)
install(SCRIPT ${PROJECT_BINARY_DIR}/record-install.cmake)
add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DINSTALLED=${CHRONOFIX_INSTALLED}
            -P ${CMAKE_CURRENT_LIST_DIR}/uninstall.cmake
    COMMENT "Removing what the installs from ${PROJECT_BINARY_DIR} put in place"
    VERBATIM)
