# The flags a program that root runs should carry, the same Debian's packaging
# gives one: a stack protector, fortified libc calls when optimising, format
# string checks, and an image the loader can place anywhere and keep partly
# read-only. They go on every target, so a plain `cmake --build` gets them; a
# packager's CFLAGS/CXXFLAGS/LDFLAGS reach CMAKE_CXX_FLAGS and the linker flags
# and come on top of these. tools/check-hardening.sh checks the result.
#
# The image's own part differs by format:
#   ELF (Linux): a position-independent executable with full RELRO and
#     immediate binding (-z relro -z now).
#   PE (Windows, MinGW-w64): address space layout randomisation with its
#     relocations kept (--dynamicbase) and a 64-bit base anywhere
#     (--high-entropy-va), and data that cannot be run (--nxcompat). The PE
#     linker has no RELRO and binds imports at load time anyway.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(chronofix_image_format PE)
else()
    set(chronofix_image_format ELF)
endif()

if(chronofix_image_format STREQUAL "ELF")
    include(CheckPIESupported)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    check_pie_supported(OUTPUT_VARIABLE chronofix_pie_output LANGUAGES CXX)
    if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
        message(WARNING "The linker makes no position-independent executable: ${chronofix_pie_output}")
    endif()
endif()

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)

# _FORTIFY_SOURCE needs the optimiser and means nothing in a Debug build. The
# sanitizers and libFuzzer intercept the same libc calls themselves, and the
# fortified wrappers would hide the accesses they check. A packager who sets
# it in CPPFLAGS/CXXFLAGS keeps their own level: it is left alone then.
set(chronofix_instrumented OFF)
if(CHRONOFIX_SANITIZE OR CHRONOFIX_FUZZ)
    set(chronofix_instrumented ON)
endif()
if(NOT chronofix_instrumented AND NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
    # Some toolchains define it already; undefine first so there is no
    # redefinition warning.
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>"
                        "$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>")
endif()

if(chronofix_image_format STREQUAL "ELF")
    add_link_options(-Wl,-z,relro -Wl,-z,now)
else()
    # MinGW-w64's stack protector and fortified calls live in libssp, which
    # the driver links when it sees the flag at link time too.
    add_link_options(-fstack-protector-strong
                     -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
endif()
