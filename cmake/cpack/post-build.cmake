# Run by CPack for each package once it is made, before CPack copies it into the build folder
# (CPACK_POST_BUILD_SCRIPTS, set in cmake/sbom.cmake): a .zip or .tar.gz is rewritten with its
# entries sorted and their times, owners and modes fixed (scripts/normalize-archive.py). An
# installer needs nothing here: NSIS adds a folder's files in sorted order, and
# pre-build.cmake has fixed their times and the uninstaller's list.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES "\\.(zip|tar\\.gz)$")
        execute_process(COMMAND "${CPACK_FLASHER_PYTHON3}"
                                "${CPACK_FLASHER_SOURCE_DIR}/scripts/normalize-archive.py"
                                "${package}"
                        RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "scripts/normalize-archive.py could not rewrite ${package}")
        endif()
    endif()
endforeach()
