# Removes every file that the installs' own manifest lists (the uninstall
# target: cmake -DINSTALLED=FILE -P uninstall.cmake), except a path that a
# package owns, which stays with a line that says so. The manifest then lists
# what stayed, or is removed when nothing did. An empty directory that held a
# removed file and is Chronofix's own (its doc directory) goes too.
#
# OWNER_QUERY, a command given a path, tells whether a package owns it
# (default: dpkg-query -S, where dpkg is there); the release check gives it
# a stand-in.
if(NOT DEFINED INSTALLED)
    message(FATAL_ERROR "uninstall: INSTALLED (the installs' manifest) not given")
endif()
if(NOT EXISTS "${INSTALLED}")
    message(STATUS "uninstall: nothing to remove (no ${INSTALLED}: nothing was installed from here)")
    return()
endif()
if(NOT DEFINED OWNER_QUERY)
    find_program(chronofix_dpkg_query dpkg-query)
    if(chronofix_dpkg_query)
        set(OWNER_QUERY "${chronofix_dpkg_query};-S")
    endif()
endif()

file(STRINGS "${INSTALLED}" chronofix_paths)
set(chronofix_kept)
foreach(path IN LISTS chronofix_paths)
    if(NOT EXISTS "${path}" AND NOT IS_SYMLINK "${path}")
        continue()
    endif()
    if(OWNER_QUERY)
        execute_process(COMMAND ${OWNER_QUERY} "${path}" RESULT_VARIABLE chronofix_unowned
                        OUTPUT_VARIABLE chronofix_owner ERROR_QUIET
                        OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(chronofix_unowned EQUAL 0)
            string(REGEX REPLACE ":.*" "" chronofix_owner "${chronofix_owner}")
            message(STATUS "uninstall: kept ${path}: package ${chronofix_owner} owns it")
            list(APPEND chronofix_kept "${path}")
            continue()
        endif()
    endif()
    message(STATUS "uninstall: removing ${path}")
    file(REMOVE "${path}")
    get_filename_component(chronofix_parent "${path}" DIRECTORY)
    get_filename_component(chronofix_parent_name "${chronofix_parent}" NAME)
    file(GLOB chronofix_left "${chronofix_parent}/*" "${chronofix_parent}/.*")
    if(chronofix_parent_name STREQUAL "chronofix" AND NOT chronofix_left)
        file(REMOVE_RECURSE "${chronofix_parent}")
    endif()
endforeach()
if(chronofix_kept)
    list(JOIN chronofix_kept "\n" chronofix_text)
    file(WRITE "${INSTALLED}" "${chronofix_text}\n")
else()
    file(REMOVE "${INSTALLED}")
endif()
