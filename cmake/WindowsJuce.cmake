# JUCE for the Windows cross build. Debian's JUCE package config refuses a 32-bit target (its
# version file was written on a 64-bit build machine), so the same pieces are put together here by
# hand: the host's juceaide, Debian's own CMake helpers, and the modules the app uses, added from a
# patched copy of Debian's module tree in the build directory. The installed files stay untouched.

set(CHANMODE_JUCE_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5
    CACHE PATH "Debian's JUCE CMake helpers (JUCEModuleSupport.cmake, JUCEUtils.cmake)")
set(CHANMODE_JUCE_MODULES_DIR /usr/share/juce/modules
    CACHE PATH "Debian's JUCE modules, copied and patched for Windows")
set(CHANMODE_JUCEAIDE /usr/lib/x86_64-linux-gnu/juce/juceaide
    CACHE FILEPATH "The host's juceaide")

set(chanmode_juce_modules
    juce_core
    juce_events
    juce_graphics
    juce_data_structures
    juce_gui_basics
    juce_audio_basics
    juce_audio_devices)

foreach(required IN ITEMS "${CHANMODE_JUCE_CMAKE_DIR}/JUCEModuleSupport.cmake"
                          "${CHANMODE_JUCE_CMAKE_DIR}/JUCEUtils.cmake"
                          "${CHANMODE_JUCE_MODULES_DIR}/juce_core/juce_core.h"
                          "${CHANMODE_JUCEAIDE}")
    if(NOT EXISTS "${required}")
        message(FATAL_ERROR "Missing ${required}: install juce-modules-source and juce-tools")
    endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/PatchedJuceModules.cmake")
set(chanmode_juce_copy "${CMAKE_BINARY_DIR}/juce-modules")
chanmode_copy_patched_juce_modules("${chanmode_juce_copy}" "${CHANMODE_JUCE_MODULES_DIR}"
    MODULES ${chanmode_juce_modules})

if(NOT TARGET juce::juceaide)
    add_executable(juce::juceaide IMPORTED)
    set_target_properties(juce::juceaide PROPERTIES IMPORTED_LOCATION "${CHANMODE_JUCEAIDE}")
endif()

include("${CHANMODE_JUCE_CMAKE_DIR}/JUCEModuleSupport.cmake")
include("${CHANMODE_JUCE_CMAKE_DIR}/JUCEUtils.cmake")

foreach(module IN LISTS chanmode_juce_modules)
    juce_add_module("${chanmode_juce_copy}/${module}" ALIAS_NAMESPACE juce)
endforeach()

# The program never touches a network, but juce_core's metadata links WinINet and Winsock anyway,
# and its stream and socket classes are always compiled. With link-time optimisation the dead code
# goes, and without these libraries the exe imports no networking DLL; a future use of that code
# fails the link rather than shipping silently.
get_target_property(chanmode_juce_core_libs juce_core INTERFACE_LINK_LIBRARIES)
list(REMOVE_ITEM chanmode_juce_core_libs wsock32 wininet ws2_32)
set_target_properties(juce_core PROPERTIES INTERFACE_LINK_LIBRARIES "${chanmode_juce_core_libs}")

# GCC 12's LTO plugin cannot read objects assembled with -mbig-obj, and no object needs it here
# (the largest has about 10,000 sections, the plain limit is 32,767).
get_target_property(chanmode_juce_gui_options juce_gui_basics INTERFACE_COMPILE_OPTIONS)
list(REMOVE_ITEM chanmode_juce_gui_options "-Wa,-mbig-obj")
set_target_properties(juce_gui_basics PROPERTIES INTERFACE_COMPILE_OPTIONS "${chanmode_juce_gui_options}")

# Link-time optimisation for every Windows target created from here on: without it the unwind
# tables keep all of JUCE's unused code alive (about 6 MB stripped instead of 3.5).
include(CheckIPOSupported)
check_ipo_supported(RESULT chanmode_ipo_supported OUTPUT chanmode_ipo_output LANGUAGES C CXX)
if(NOT chanmode_ipo_supported)
    message(FATAL_ERROR "The MinGW compiler cannot do link-time optimisation: ${chanmode_ipo_output}")
endif()
set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)

# Debian's modules are built against the system image libraries, not JUCE's bundled copies; these
# are the MinGW builds from tools/build-mingw-deps.sh. Static zlib, so that no zlib1.dll is needed.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
target_link_libraries(juce_graphics INTERFACE PNG::PNG JPEG::JPEG)

# winmm, version and dxgi are delay-loaded from System32 (cmake/WindowsSystemDlls.cmake).
include("${CMAKE_CURRENT_LIST_DIR}/WindowsSystemDlls.cmake")
chanmode_delay_load_juce_imports(${chanmode_juce_modules})

# How every Windows program of the project is linked: a GUI exe (or with CONSOLE a console one),
# static image libraries after JUCE and zlib after libpng, and the system DLLs that are not Known
# DLLs delay-loaded from System32; one exe importing only Known DLLs. cmake/Hardening.cmake gives
# the compiler's and the linker's hardening.
function(chanmode_windows_executable target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "CONSOLE" "" "")
    if(arg_CONSOLE)
        set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE OFF)
        chanmode_windows_system_dlls(${target} console)
    else()
        set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
        chanmode_windows_system_dlls(${target} gui)
    endif()
    target_link_libraries(${target} PRIVATE PNG::PNG JPEG::JPEG ZLIB::ZLIB)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
endfunction()
