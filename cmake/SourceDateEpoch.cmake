# Release files take their dates from SOURCE_DATE_EPOCH (the compiler's __DATE__ in JUCE, the .deb's
# file times), but no object is rebuilt when it changes. So a tree keeps the value it was first
# configured with and says so when it is given another: tools/build-release.sh reads it and builds
# release files only in a tree made under their own value.
set(source_date_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT DEFINED CACHE{CHANMODE_TREE_SOURCE_DATE_EPOCH})
    set(CHANMODE_TREE_SOURCE_DATE_EPOCH "${source_date_epoch}" CACHE INTERNAL
        "SOURCE_DATE_EPOCH when this build tree was first configured")
elseif(NOT CHANMODE_TREE_SOURCE_DATE_EPOCH STREQUAL source_date_epoch)
    message(WARNING "SOURCE_DATE_EPOCH is '${source_date_epoch}', but this tree was first configured with "
        "'${CHANMODE_TREE_SOURCE_DATE_EPOCH}': what it built before keeps the old dates. "
        "tools/build-release.sh builds release files in a fresh tree.")
endif()
