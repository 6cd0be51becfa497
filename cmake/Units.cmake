# The systemd units of an unattended board (systemd/): a timer that marks a
# game directory as up every few minutes, the mark itself, and a catch-up at
# boot. They are written at install time, when the prefix is known (cmake
# --install --prefix, cpack): each ExecStart names the binary under the
# prefix of that install, and both services get the sandbox of
# systemd/sandbox.conf.
#
# The system manager looks for units under /usr and /usr/local (and /etc),
# so only an install with one of those prefixes gets them, in
# PREFIX/lib/systemd/system: /usr/lib/systemd/system in the package,
# /usr/local/lib/systemd/system by default. An install elsewhere (--prefix
# ~/.local, /opt/chronofix) gets none, and says so: a unit there would never
# run, and a system unit is no user unit (the sandbox and the catch-up at
# boot are the system manager's). CHRONOFIX_UNITDIR names another
# place (relative to the prefix, or absolute) for every install, or for one:
#   cmake -DCMAKE_INSTALL_PREFIX=DIR -DCHRONOFIX_UNITDIR=lib/systemd/system \
#         -P build/cmake_install.cmake
set(CHRONOFIX_UNITDIR "" CACHE STRING
    "Where the systemd units go, relative to the prefix or absolute; empty: lib/systemd/system for the prefixes /usr and /usr/local, none elsewhere")
set(chronofix_units_made ${PROJECT_BINARY_DIR}/systemd)
install(CODE "
    string(REGEX REPLACE \"/+$\" \"\" chronofix_prefix \"\${CMAKE_INSTALL_PREFIX}\")
    if(DEFINED CHRONOFIX_UNITDIR)
        set(chronofix_unitdir \"\${CHRONOFIX_UNITDIR}\")
    else()
        set(chronofix_unitdir \"${CHRONOFIX_UNITDIR}\")
    endif()
    if(chronofix_unitdir STREQUAL \"\" AND chronofix_prefix MATCHES \"^/usr(/local)?$\")
        set(chronofix_unitdir lib/systemd/system)
    endif()
    if(chronofix_unitdir STREQUAL \"\")
        message(STATUS \"Not installing the systemd units: the system manager looks for none under \${CMAKE_INSTALL_PREFIX} (install with the prefix /usr/local or /usr for an unattended board)\")
    else()
        if(NOT IS_ABSOLUTE \"\${chronofix_unitdir}\")
            set(chronofix_unitdir \"\${chronofix_prefix}/\${chronofix_unitdir}\")
        endif()
        # One install at a time writes and copies them: two at once (the
        # tests make them) would copy a unit the other is rewriting.
        set(chronofix_made \"${chronofix_units_made}\")
        file(MAKE_DIRECTORY \"\${chronofix_made}\")
        file(LOCK \"\${chronofix_made}/.lock\" GUARD PROCESS)
        file(READ \"${PROJECT_SOURCE_DIR}/systemd/sandbox.conf\" chronofix_sandbox)
        string(REGEX REPLACE \"\\n$\" \"\" chronofix_sandbox \"\${chronofix_sandbox}\")
        foreach(unit chronofix-mark@.service chronofix-catchup@.service)
            file(READ \"${PROJECT_SOURCE_DIR}/systemd/\${unit}.in\" text)
            string(REPLACE \"@CHRONOFIX_UNIT_BINDIR@\" \"\${chronofix_prefix}/${CMAKE_INSTALL_BINDIR}\"
                   text \"\${text}\")
            string(REPLACE \"@CHRONOFIX_UNIT_SANDBOX@\" \"\${chronofix_sandbox}\" text \"\${text}\")
            file(WRITE \"\${chronofix_made}/\${unit}\" \"\${text}\")
        endforeach()
        file(INSTALL DESTINATION \"\${chronofix_unitdir}\" TYPE FILE FILES
             \"${PROJECT_SOURCE_DIR}/systemd/chronofix-mark@.timer\"
             \"\${chronofix_made}/chronofix-mark@.service\"
             \"\${chronofix_made}/chronofix-catchup@.service\")
        file(LOCK \"\${chronofix_made}/.lock\" RELEASE)
    endif()
")
