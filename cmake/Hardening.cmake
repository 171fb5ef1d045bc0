# The hardening every build gets, on Linux and on Windows, for everything compiled here, JUCE
# included: what a Debian package of the program would get (dpkg-buildflags with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all on Debian 12), as far as each system's toolchain has it. These
# are directory options, the same for every target, so chanmode_juce is compiled once with them.
#
# Include before the first target is defined: targets take the directory's options when created.

# Both systems.
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)

# The checked string and memory functions (glibc's; on Windows, MinGW's over GCC's libssp) work only
# where the compiler can see object sizes, that is with optimisation: at -O0 the define does nothing
# but make glibc print a warning for each file. So a Debug build (-O0, for the debugger) goes without
# it, and tests/ expects it only from optimised builds. Sanitizer builds leave it out too: ASan checks
# these calls itself, and not every one of glibc's checked variants passes through its interceptors.
if(NOT CHANMODE_SANITIZERS)
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # Position-independent executables, so the loader can place the program anywhere. The static
    # libraries end up only in those executables, so they are -fPIE too: CMake's -fPIC would make
    # every global function interposable and keep GCC from inlining it. Shared libraries keep
    # CMake's -fPIC.
    set(chanmode_linked_into_executable
        "$<OR:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>,$<STREQUAL:$<TARGET_PROPERTY:TYPE>,STATIC_LIBRARY>>")
    add_compile_options("$<${chanmode_linked_into_executable}:-fPIE>")
    add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>")

    # Full RELRO: the GOT is read-only once the loader has resolved every symbol at start.
    add_link_options(-Wl,-z,relro -Wl,-z,now)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    # The stack protector's and the checked functions' runtime is GCC's libssp, linked statically
    # (the toolchain links everything statically), which adds only an ADVAPI32 import.
    add_link_options(-fstack-protector-strong)

    # Relocatable, so the loader can place the image anywhere (ASLR), and no code run from data (DEP).
    add_link_options(-Wl,--dynamicbase,--nxcompat)
endif()
