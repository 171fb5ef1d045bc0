# Where the Windows programs get their system DLLs from. Windows looks for a DLL that is not a Known
# DLL beside the exe first, where a web page can drop one into a Downloads folder. So the import table
# names Known DLLs only (tools/check-exe-resources.py checks it), and the other system DLLs that the
# program and JUCE link are delay-loaded: app/WindowsProcessEntry.cpp loads them from System32 by their
# full path when first called, and restricts every other load by name to System32 at the entry point.

set(chanmode_delay_loaded_dlls
    version # JUCE's Windows version lookup (MinGW only)
    winmm   # MIDI, and JUCE's high-resolution counter from a static constructor
    dxgi)   # JUCE's vblank source

find_program(CHANMODE_MINGW_DLLTOOL ${MINGW_TRIPLET}-dlltool REQUIRED)
find_program(CHANMODE_MINGW_NM ${MINGW_TRIPLET}-nm REQUIRED)
find_program(CHANMODE_MINGW_OBJCOPY ${MINGW_TRIPLET}-objcopy REQUIRED)

# A delay-import library made from MinGW's own import library, so that it names the same functions
# that the import library of this MinGW does; made when the build tree is configured.
function(chanmode_add_delay_import_library dll)
    find_library(chanmode_import_library_${dll} NAMES lib${dll}.a REQUIRED NO_CACHE)
    set(import_library "${chanmode_import_library_${dll}}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${import_library}")

    execute_process(COMMAND "${CHANMODE_MINGW_NM}" "${import_library}"
        OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    # A function has a thunk (T _name@N) beside its import slot (I __imp__name@N); data has no thunk,
    # and cannot be delay-loaded.
    string(REGEX MATCHALL "T _[^\n]+" thunks "${symbols}")
    list(TRANSFORM thunks REPLACE "^T _" "")
    list(REMOVE_DUPLICATES thunks)
    list(SORT thunks)
    list(JOIN thunks "\n    " exports)

    set(dir "${CMAKE_BINARY_DIR}/delay-imports")
    file(MAKE_DIRECTORY "${dir}")
    file(WRITE "${dir}/${dll}.def" "LIBRARY ${dll}.dll\nEXPORTS\n    ${exports}\n")
    # -k: the stdcall names keep their @N in the library's symbols but not in the DLL's import names.
    execute_process(COMMAND "${CHANMODE_MINGW_DLLTOOL}" --deterministic-libraries -k
        --input-def "${dir}/${dll}.def" --dllname "${dll}.dll" --output-delaylib "${dir}/lib${dll}-delay.a"
        WORKING_DIRECTORY "${dir}" COMMAND_ERROR_IS_FATAL ANY)
    # The delay-load address table moves out of .idata, which a linker may map read-only, into the
    # writable .didat of DelayImportAddressTable.ld; the flags make every piece of it writable data.
    execute_process(COMMAND "${CHANMODE_MINGW_OBJCOPY}" --enable-deterministic-archives
        "--rename-section=.idata$5=.didat$5,contents,alloc,load,data" "lib${dll}-delay.a"
        WORKING_DIRECTORY "${dir}" COMMAND_ERROR_IS_FATAL ANY)

    add_library(chanmode::delay_loaded_${dll} STATIC IMPORTED GLOBAL)
    # On the library itself, so that whatever links it gets the table's section.
    set_target_properties(chanmode::delay_loaded_${dll} PROPERTIES IMPORTED_LOCATION "${dir}/lib${dll}-delay.a"
        INTERFACE_LINK_OPTIONS "LINKER:-T,${PROJECT_SOURCE_DIR}/cmake/DelayImportAddressTable.ld")
endfunction()

foreach(dll IN LISTS chanmode_delay_loaded_dlls)
    chanmode_add_delay_import_library(${dll})
endforeach()

# JUCE's modules ask for these DLLs by their plain names; they get the delay-loaded ones instead.
function(chanmode_delay_load_juce_imports)
    foreach(module IN LISTS ARGN)
        get_target_property(libraries ${module} INTERFACE_LINK_LIBRARIES)
        if(NOT libraries)
            continue()
        endif()
        foreach(dll IN LISTS chanmode_delay_loaded_dlls)
            list(TRANSFORM libraries REPLACE "^${dll}$" "chanmode::delay_loaded_${dll}")
        endforeach()
        set_target_properties(${module} PROPERTIES INTERFACE_LINK_LIBRARIES "${libraries}")
    endforeach()
endfunction()

# A program of the project: the entry point that restricts the DLL search before the C runtime
# starts (compiled once per kind, as a GUI and a console program hand over to different runtime
# entries), and the delay-loaded system DLLs that it links directly.
function(chanmode_windows_system_dlls target kind)
    set(entry chanmode_windows_entry_${kind})
    if(NOT TARGET ${entry})
        # Made here, not when this file is included, so that it takes the hardening options.
        add_library(${entry} OBJECT "${PROJECT_SOURCE_DIR}/app/WindowsProcessEntry.cpp")
        if(kind STREQUAL "gui")
            target_compile_definitions(${entry} PRIVATE CHANMODE_CRT_STARTUP=WinMainCRTStartup)
        else()
            target_compile_definitions(${entry} PRIVATE CHANMODE_CRT_STARTUP=mainCRTStartup)
        endif()
    endif()
    target_link_libraries(${target} PRIVATE ${entry})
    target_link_options(${target} PRIVATE "LINKER:-e,_chanmodeProcessEntry")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/DelayImportAddressTable.ld")
    foreach(dll IN LISTS chanmode_delay_loaded_dlls)
        target_link_libraries(${target} PRIVATE chanmode::delay_loaded_${dll})
    endforeach()
endfunction()
