# What an install puts beside the binary, and the Debian package.
#
# `cmake --install` puts the manual page (compressed) in share/man/man1, the
# copyright file and the changelog in share/doc/chronofix and the bash
# completion in share/bash-completion/completions, under the prefix.
# `cpack -G DEB` in a release build makes chronofix_<version>_<arch>.deb of
# the same files under /usr. Its dependencies are computed by dpkg-shlibdeps
# from the binary, never typed in.

# Whoever packages Chronofix sets this to his own name and address; the
# default is a placeholder that is a valid address (lintian checks its form)
# and that no mail reaches.
set(CHRONOFIX_MAINTAINER "The Chronofix developers <chronofix@example.org>"
    CACHE STRING "Maintainer of the package and upstream contact: Name <address>")

# Debian wants man pages and changelogs compressed, and without a time stamp in
# the gzip header so that the package builds the same twice.
find_program(CHRONOFIX_GZIP gzip REQUIRED)
function(chronofix_gzip source target)
    add_custom_command(OUTPUT ${target}
        COMMAND ${CHRONOFIX_GZIP} -9nc ${source} > ${target}
        DEPENDS ${source}
        VERBATIM)
endfunction()

# The manual's .TH line carries the version as it stands in the source, so
# that `man -l doc/chronofix.1` shows it too; it must be the one of the
# project() line, which a release changes in both places.
file(STRINGS doc/chronofix.1 chronofix_manual_title REGEX "^\\.TH " LIMIT_COUNT 1)
if(NOT chronofix_manual_title MATCHES "\"chronofix ${PROJECT_VERSION}\"")
    message(FATAL_ERROR "doc/chronofix.1 has '${chronofix_manual_title}': its .TH line must say "
                        "\"chronofix ${PROJECT_VERSION}\", the version of CMakeLists.txt")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS doc/chronofix.1)
chronofix_gzip(${PROJECT_SOURCE_DIR}/doc/chronofix.1 ${PROJECT_BINARY_DIR}/chronofix.1.gz)
chronofix_gzip(${PROJECT_SOURCE_DIR}/doc/changelog ${PROJECT_BINARY_DIR}/changelog.gz)
configure_file(doc/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
add_custom_target(chronofix_docs ALL
    DEPENDS ${PROJECT_BINARY_DIR}/chronofix.1.gz ${PROJECT_BINARY_DIR}/changelog.gz)

install(FILES ${PROJECT_BINARY_DIR}/chronofix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# bash-completion looks in share/bash-completion/completions of every
# directory of XDG_DATA_DIRS, /usr/local/share among them by default.
install(FILES completion/chronofix.bash RENAME chronofix
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# Two packings of one build give the same bytes: the file times in the
# package are SOURCE_DATE_EPOCH, which cpack-time.cmake sets to the time of
# the last commit when it is not set (or, outside a git tree, to the date of
# the changelog's latest entry).
file(STRINGS doc/changelog chronofix_changelog_trailers REGEX "^ -- ")
list(GET chronofix_changelog_trailers 0 chronofix_latest_trailer)
string(REGEX REPLACE "^ -- .*>  " "" CHRONOFIX_CHANGELOG_DATE "${chronofix_latest_trailer}")
configure_file(cmake/cpack-time.cmake.in ${PROJECT_BINARY_DIR}/cpack-time.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack-time.cmake)

# A stripped install (cpack, cmake --install --strip) drops the .comment
# section too, the compilers' names and versions, as Debian's own packages
# do (lintian: binary-has-unneeded-section); strip keeps it.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/chronofix\"
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()
")

# Only in the package: the lintian override for the game's own words, which
# the binary and the manual repeat as the game writes them ("occured"), and
# the maintainer script that disables the sysop's unit instances when the
# package is removed.
install(CODE "
    string(FIND \"\$ENV{DESTDIR}\" \"${PROJECT_BINARY_DIR}/_CPack_Packages/\" chronofix_at)
    if(chronofix_at EQUAL 0)
        file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/lintian/overrides\"
             TYPE FILE RENAME chronofix FILES \"${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides\")
    endif()
")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_PACKAGE_NAME chronofix)
set(CPACK_PACKAGE_VENDOR "The Chronofix developers")
set(CPACK_PACKAGE_CONTACT "${CHRONOFIX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "moves the daynums of Vantorra door games after a BBS outage")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Chronofix is a maintenance utility for the sysop of Vantorra, a multi-player\n\
door game on a bulletin board system. Vantorra stamps every game event with\n\
a daynum, the number of days since 1 January 1985. After the board has been\n\
down, Chronofix finds the most recent event over all games, shows today's\n\
daynum and the days since that event, and adds a number of days to every\n\
daynum of every game, replacing each game file safely.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CHRONOFIX_MAINTAINER}")
include(CPack)
