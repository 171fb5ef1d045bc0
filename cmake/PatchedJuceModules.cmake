# Everything the program changes in JUCE lives in juce/ and reaches both systems the same way:
#   juce/modules/<module>/...  files of our own that JUCE lacks (a backend, a notifier), laid into the
#                              module's copy as they are
#   juce/patches/*.patch       patches to the copies (patch -p1 from the copy's root, in name order),
#                              each saying in its header why it is needed and which system it touches
# The Windows build copies every module it uses; the Linux build copies only the modules that these
# touch and compiles and includes those from the copy, so every other module stays Debian's.

include_guard(GLOBAL)

find_program(CHANMODE_PATCH_PROGRAM patch REQUIRED)

set(CHANMODE_JUCE_CHANGES_DIR "${CMAKE_CURRENT_LIST_DIR}/../juce")
cmake_path(NORMAL_PATH CHANMODE_JUCE_CHANGES_DIR)

# <patches_var>: the patches in the order they apply; <modules_var>: the modules they and the added
# files touch.
function(chanmode_juce_changes patches_var modules_var)
    file(GLOB patches CONFIGURE_DEPENDS "${CHANMODE_JUCE_CHANGES_DIR}/patches/*.patch")
    list(SORT patches)

    file(GLOB added_modules LIST_DIRECTORIES true RELATIVE "${CHANMODE_JUCE_CHANGES_DIR}/modules"
        CONFIGURE_DEPENDS "${CHANMODE_JUCE_CHANGES_DIR}/modules/*")
    set(modules ${added_modules})
    foreach(patch_file IN LISTS patches)
        file(STRINGS "${patch_file}" targets REGEX "^\\+\\+\\+ b/[^/]+/")
        foreach(target IN LISTS targets)
            string(REGEX REPLACE "^\\+\\+\\+ b/([^/]+)/.*" "\\1" module "${target}")
            list(APPEND modules "${module}")
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES modules)
    list(SORT modules)

    set(${patches_var} ${patches} PARENT_SCOPE)
    set(${modules_var} ${modules} PARENT_SCOPE)
endfunction()

# chanmode_copy_patched_juce_modules(<copy dir> <installed modules dir> MODULES <module>...)
# Copies the modules from the installed tree into <copy dir>, lays our own files into them and applies
# every patch. The installed files stay untouched. The copy is remade only when a patch, an added file,
# the module list or the installed modules change: a fresh copy on every configure would recompile JUCE.
function(chanmode_copy_patched_juce_modules copy installed)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "MODULES")
    chanmode_juce_changes(patches touched)

    file(GLOB_RECURSE added_files RELATIVE "${CHANMODE_JUCE_CHANGES_DIR}/modules"
        CONFIGURE_DEPENDS "${CHANMODE_JUCE_CHANGES_DIR}/modules/*")
    list(SORT added_files)

    list(TRANSFORM added_files PREPEND "${CHANMODE_JUCE_CHANGES_DIR}/modules/" OUTPUT_VARIABLE added_paths)
    # An edited patch or added file is copied again at the next build, not only at the next configure.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches} ${added_paths})

    set(stamp "${copy}/.chanmode-patched")
    list(GET arg_MODULES 0 first_module)
    file(TIMESTAMP "${installed}/${first_module}/${first_module}.h" installed_time UTC)
    set(state "${installed} ${installed_time} ${arg_MODULES}")
    foreach(changed_file IN LISTS patches added_paths)
        file(SHA256 "${changed_file}" hash)
        string(APPEND state " ${changed_file} ${hash}")
    endforeach()

    set(stamped "")
    if(EXISTS "${stamp}")
        file(READ "${stamp}" stamped)
    endif()
    if(stamped STREQUAL state)
        return()
    endif()

    message(STATUS "Copying and patching JUCE modules into ${copy}")
    file(REMOVE_RECURSE "${copy}")
    foreach(module IN LISTS arg_MODULES)
        file(COPY "${installed}/${module}" DESTINATION "${copy}")
    endforeach()
    foreach(added IN LISTS added_files)
        get_filename_component(added_dir "${added}" DIRECTORY)
        file(COPY "${CHANMODE_JUCE_CHANGES_DIR}/modules/${added}" DESTINATION "${copy}/${added_dir}")
    endforeach()

    foreach(patch_file IN LISTS patches)
        execute_process(
            COMMAND "${CHANMODE_PATCH_PROGRAM}" -p1 --forward --batch --input "${patch_file}"
            WORKING_DIRECTORY "${copy}"
            RESULT_VARIABLE patch_result
            OUTPUT_VARIABLE patch_output
            ERROR_VARIABLE patch_output)
        if(NOT patch_result EQUAL 0)
            # Leave no half-patched copy behind for the next configure to trust.
            file(REMOVE_RECURSE "${copy}")
            message(FATAL_ERROR "JUCE patch ${patch_file} does not apply to ${installed}:\n${patch_output}")
        endif()
    endforeach()

    file(WRITE "${stamp}" "${state}")
endfunction()
