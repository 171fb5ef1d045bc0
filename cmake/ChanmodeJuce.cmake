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
    # juce_gui_basics is compiled from a patched copy (patches/linux/). Its headers, and every other
    # module, stay Debian's: the patches change only code that the module's own .cpp includes.
    include("${CMAKE_CURRENT_LIST_DIR}/PatchedJuceModules.cmake")
    file(GLOB chanmode_linux_juce_patches CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/patches/linux/*.patch")
    list(SORT chanmode_linux_juce_patches)
    set(chanmode_linux_juce_copy "${CMAKE_BINARY_DIR}/juce-modules")
    chanmode_copy_patched_juce_modules("${chanmode_linux_juce_copy}" "${JUCE_MODULES_DIR}"
        MODULES juce_gui_basics
        PATCHES ${chanmode_linux_juce_patches})
    get_target_property(chanmode_gui_sources juce_gui_basics INTERFACE_SOURCES)
    list(TRANSFORM chanmode_gui_sources REPLACE "^${JUCE_MODULES_DIR}/" "${chanmode_linux_juce_copy}/")
    set_property(TARGET juce_gui_basics PROPERTY INTERFACE_SOURCES ${chanmode_gui_sources})
endif()
