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

# Each patch says in its header why it is needed.
file(GLOB chanmode_juce_patches CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/patches/*.patch")
list(SORT chanmode_juce_patches)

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
    MODULES ${chanmode_juce_modules}
    PATCHES ${chanmode_juce_patches})

if(NOT TARGET juce::juceaide)
    add_executable(juce::juceaide IMPORTED)
    set_target_properties(juce::juceaide PROPERTIES IMPORTED_LOCATION "${CHANMODE_JUCEAIDE}")
endif()

include("${CHANMODE_JUCE_CMAKE_DIR}/JUCEModuleSupport.cmake")
include("${CHANMODE_JUCE_CMAKE_DIR}/JUCEUtils.cmake")

foreach(module IN LISTS chanmode_juce_modules)
    juce_add_module("${chanmode_juce_copy}/${module}" ALIAS_NAMESPACE juce)
endforeach()

# Debian's modules are built against the system image libraries, not JUCE's bundled copies; these
# are the MinGW builds from tools/build-mingw-deps.sh. Static zlib, so that no zlib1.dll is needed.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
target_link_libraries(juce_graphics INTERFACE PNG::PNG JPEG::JPEG)
