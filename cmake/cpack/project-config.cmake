# Read by CPack for each package before it stages the files (CPACK_PROJECT_CONFIG_FILE, set in
# cmake/sbom.cmake). The package time of the configure run becomes SOURCE_DATE_EPOCH for
# CPack, unless the environment already sets one: CPack then writes that time into the
# archives and the gzip header none, and strip (binutils) writes it into the PE header of the
# program and the launcher as it strips them.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT CPACK_FLASHER_SOURCE_DATE_EPOCH STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} "${CPACK_FLASHER_SOURCE_DATE_EPOCH}")
endif()
