# The Debian package: `cpack -G DEB` in a release build makes
# chronofix_<version>_<arch>.deb with the binary in /usr/bin, the man page
# compressed in /usr/share/man/man1, and the copyright file and the changelog
# in /usr/share/doc/chronofix. The dependencies are computed by
# dpkg-shlibdeps from the binary, never typed in.

# Debian wants man pages and changelogs compressed, and without a time stamp in
# the gzip header so that the package builds the same twice.
find_program(CHRONOFIX_GZIP gzip REQUIRED)
set(chronofix_man_gz ${PROJECT_BINARY_DIR}/chronofix.1.gz)
add_custom_command(OUTPUT ${chronofix_man_gz}
    COMMAND ${CHRONOFIX_GZIP} -9nc ${PROJECT_SOURCE_DIR}/doc/chronofix.1 > ${chronofix_man_gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/chronofix.1
    VERBATIM)

configure_file(${PROJECT_SOURCE_DIR}/doc/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
set(chronofix_changelog_gz ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${chronofix_changelog_gz}
    COMMAND ${CHRONOFIX_GZIP} -9nc ${PROJECT_BINARY_DIR}/changelog > ${chronofix_changelog_gz}
    DEPENDS ${PROJECT_BINARY_DIR}/changelog
    VERBATIM)
add_custom_target(chronofix_docs ALL DEPENDS ${chronofix_man_gz} ${chronofix_changelog_gz})

install(FILES ${chronofix_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES doc/copyright ${chronofix_changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME chronofix)
set(CPACK_PACKAGE_VENDOR "Chronofix developers")
set(CPACK_PACKAGE_CONTACT "Chronofix developers <chronofix@users.noreply.invalid>")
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
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
include(CPack)
