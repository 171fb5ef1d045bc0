# GCC's sanitizers for everything compiled here, JUCE included (the asan preset sets
# CHANMODE_SANITIZERS=address;undefined). Any report ends the process with an error, so a test that
# checks its exit status fails on it.
#
# Include before the first target is defined: targets take the directory's options when created.

set(CHANMODE_SANITIZERS "" CACHE STRING "GCC sanitizers to build with, e.g. address;undefined")

if(CHANMODE_SANITIZERS)
    list(JOIN CHANMODE_SANITIZERS "," chanmode_sanitize)
    add_compile_options(-fsanitize=${chanmode_sanitize} -fno-omit-frame-pointer -fno-sanitize-recover=all)

    # The GUI tests preload the sequencer stand-in, which puts it ahead of a shared libasan in the
    # library list, and libasan refuses to start anywhere but first. So each executable carries the
    # runtimes itself and exports them, and shared libraries (the stand-in) link none: their calls
    # into the runtimes bind to the program's when they are loaded.
    set(chanmode_in_executable "$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>")
    add_link_options(
        "$<${chanmode_in_executable}:-fsanitize=${chanmode_sanitize}>"
        "$<${chanmode_in_executable}:-static-libasan>"
        "$<${chanmode_in_executable}:-static-libubsan>"
        "$<${chanmode_in_executable}:LINKER:--export-dynamic-symbol=__asan_*>"
        "$<${chanmode_in_executable}:LINKER:--export-dynamic-symbol=__ubsan_*>"
        "$<${chanmode_in_executable}:LINKER:--export-dynamic-symbol=__sanitizer_*>")
endif()
