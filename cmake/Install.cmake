# What `cmake --install` puts on a Linux system: the program, its desktop entry, its icon in the
# hicolor theme and its AppStream metainfo, all named after the app id so desktops and software
# centres can tie them together. The .deb is made from exactly this.

include(GNUInstallDirs)

set(CHANMODE_APP_ID org.chanmode.Chanmode)
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging/linux)

# Lower case on Linux, as commands are; the desktop entry's Exec names it. The build keeps the
# target's own name, which the tests and tools/run.sh use.
install(PROGRAMS $<TARGET_FILE:Chanmode> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME chanmode)
# install(PROGRAMS) is not stripped by --strip or by CPack, unlike install(TARGETS), which cannot rename.
# The compiler's version notes go as well, as Debian strips them; the build-id note stays.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/chanmode\"
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()")

install(FILES ${packaging_dir}/${CHANMODE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_dir}/${CHANMODE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

foreach(size 16 32 48 128)
    install(FILES ${PROJECT_SOURCE_DIR}/win/icon/png/chanmode-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${CHANMODE_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/win/icon/chanmode.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${CHANMODE_APP_ID}.svg)

# Where Debian looks for a package's licence (named after the package, so not CMAKE_INSTALL_DOCDIR,
# which would say "Chanmode"); the same file serves a plain install.
install(FILES ${packaging_dir}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/chanmode)

# The manual page and the changelog, compressed as Debian ships them; without gzip's name and time, so
# the same sources give the same bytes.
set(compressed_docs)
foreach(doc chanmode.1 changelog)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${doc}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${packaging_dir}/${doc} ${doc}
        COMMAND gzip -9nf ${doc}
        DEPENDS ${packaging_dir}/${doc}
        WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
        VERBATIM)
    list(APPEND compressed_docs ${PROJECT_BINARY_DIR}/${doc}.gz)
endforeach()
add_custom_target(chanmode_compressed_docs ALL DEPENDS ${compressed_docs})
install(FILES ${PROJECT_BINARY_DIR}/chanmode.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/chanmode)
