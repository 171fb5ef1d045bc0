# JUCE's module targets compile their sources into every target that links them. Linking them PRIVATE
# into this one static library compiles each module once; the app and every test executable link the
# library and take its definitions and include paths from it.
#
# Keep project macros off this target: any new definition here recompiles all of JUCE.

add_library(chanmode_juce STATIC)

target_link_libraries(chanmode_juce
    PRIVATE
        juce::juce_gui_basics
        juce::juce_audio_devices)

target_compile_definitions(chanmode_juce
    PUBLIC
        JUCE_STANDALONE_APPLICATION=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        # The message boxes block until dismissed, as the user must read the outcome first.
        JUCE_MODAL_LOOPS_PERMITTED=1)

# Hand the module definitions and include paths on to whoever links the library.
target_compile_definitions(chanmode_juce INTERFACE
    $<TARGET_PROPERTY:chanmode_juce,COMPILE_DEFINITIONS>)
target_include_directories(chanmode_juce INTERFACE
    $<TARGET_PROPERTY:chanmode_juce,INCLUDE_DIRECTORIES>)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # Debian's JUCE adds the image libraries only to juce_add_* targets; plain executables need them.
    target_link_libraries(chanmode_juce PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # The modules that juce/ changes are compiled and included from a patched copy; every other module
    # stays Debian's. (The Windows build copies all of them: cmake/WindowsJuce.cmake.)
    include("${CMAKE_CURRENT_LIST_DIR}/PatchedJuceModules.cmake")
    chanmode_juce_changes(chanmode_juce_patches chanmode_patched_modules)
    set(chanmode_linux_juce_copy "${CMAKE_BINARY_DIR}/juce-modules")
    chanmode_copy_patched_juce_modules("${chanmode_linux_juce_copy}" "${JUCE_MODULES_DIR}"
        MODULES ${chanmode_patched_modules})
    foreach(module IN LISTS chanmode_patched_modules)
        get_target_property(chanmode_module_sources ${module} INTERFACE_SOURCES)
        list(TRANSFORM chanmode_module_sources REPLACE "^${JUCE_MODULES_DIR}/" "${chanmode_linux_juce_copy}/")
        set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES ${chanmode_module_sources})
    endforeach()
    # Ahead of Debian's tree, so that the library and all who link it see one set of these headers.
    target_include_directories(chanmode_juce BEFORE PUBLIC "${chanmode_linux_juce_copy}")
endif()
