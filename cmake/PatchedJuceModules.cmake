# chanmode_copy_patched_juce_modules(<copy dir> <installed modules dir> MODULES <module>... PATCHES <patch>...)
# Copies JUCE modules from the installed tree into <copy dir> and applies the patches (patch -p1 from
# <copy dir>; each patch says in its header why it is needed). The installed files stay untouched.
# The copy is remade only when the patches, the module list or the installed modules change: a
# fresh copy on every configure would recompile JUCE.

include_guard(GLOBAL)

find_program(CHANMODE_PATCH_PROGRAM patch REQUIRED)

function(chanmode_copy_patched_juce_modules copy installed)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "MODULES;PATCHES")

    set(stamp "${copy}/.chanmode-patched")
    list(GET arg_MODULES 0 first_module)
    file(TIMESTAMP "${installed}/${first_module}/${first_module}.h" installed_time UTC)
    set(state "${installed} ${installed_time} ${arg_MODULES}")
    foreach(patch_file IN LISTS arg_PATCHES)
        file(SHA256 "${patch_file}" patch_hash)
        string(APPEND state " ${patch_hash}")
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

    foreach(patch_file IN LISTS arg_PATCHES)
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
