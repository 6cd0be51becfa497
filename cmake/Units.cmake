# The systemd units of an unattended board (systemd/): a timer that marks a
# game directory as up every few minutes, the mark itself, and a catch-up at
# boot. They go to PREFIX/lib/systemd/system (/usr/lib/systemd/system in the
# package, /usr/local/lib/systemd/system by default), each ExecStart naming
# the binary under the prefix of that install: the units are written at
# install time, when the prefix is known (cmake --install --prefix, cpack).
set(CHRONOFIX_SYSTEMD_UNITDIR lib/systemd/system CACHE STRING
    "Where the systemd units are installed, relative to the prefix")
set(chronofix_units_made ${PROJECT_BINARY_DIR}/systemd)
install(CODE "
    foreach(unit chronofix-mark@.service chronofix-catchup@.service)
        file(READ \"${PROJECT_SOURCE_DIR}/systemd/\${unit}.in\" text)
        string(REPLACE \"@CHRONOFIX_UNIT_BINDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\"
               text \"\${text}\")
        file(WRITE \"${chronofix_units_made}/\${unit}\" \"\${text}\")
    endforeach()
")
install(FILES ${PROJECT_SOURCE_DIR}/systemd/chronofix-mark@.timer
              ${chronofix_units_made}/chronofix-mark@.service
              ${chronofix_units_made}/chronofix-catchup@.service
        DESTINATION ${CHRONOFIX_SYSTEMD_UNITDIR})
