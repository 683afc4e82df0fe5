# The bill of materials in every package, and what keeps CPack's packages the same from build
# to build. Included by package.cmake before CPack.
#
# CPack runs, for each package it makes (.tar.gz; .zip and installer):
#   cmake/cpack/project-config.cmake  first: SOURCE_DATE_EPOCH for CPack and what it runs (the
#                                     strip of the program and the launcher as they are staged)
#   cmake/cpack/pre-build.cmake       once the files are staged: writes the bill of materials
#                                     (scripts/make-sbom.py) into the staged folder, sets every
#                                     staged file's time, and for the installer lists the files
#                                     its uninstaller deletes in a fixed order
#   cmake/cpack/post-build.cmake      once the package is made: rewrites a .zip or .tar.gz with
#                                     its entries sorted and normalised
#                                     (scripts/normalize-archive.py)
# The bill of materials lies in the package itself: licenses\firmware-flasher.spdx.json on
# Windows, share/doc/firmware-flasher/firmware-flasher.spdx.json in the .tar.gz (the .deb's is
# made by debian/rules). The installer's is also written beside it,
# <package>.exe.spdx.json, as an installer cannot be read without running it.

find_program(FLASHER_PYTHON3 python3 NO_CMAKE_FIND_ROOT_PATH)

set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/cpack/project-config.cmake")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/cpack/pre-build.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/cpack/post-build.cmake")
set(CPACK_FLASHER_SOURCE_DATE_EPOCH "${FLASHER_SOURCE_DATE_EPOCH}")
set(CPACK_FLASHER_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_FLASHER_PYTHON3 "${FLASHER_PYTHON3}")

if(WIN32)
    set(CPACK_FLASHER_SBOM_PATH "${FLASHER_PACKAGE_DIR}/licenses/firmware-flasher.spdx.json")
    set(sbom_args --platform windows --qt-version "${Qt6Core_VERSION}")
    if(FLASHER_WINDOWS_ESPTOOL)
        list(APPEND sbom_args --esptool external)
    endif()
    # Where the copied files come from, for their Debian package and version.
    if(MINGW)
        foreach(item gcc-runtime=libstdc++-6.dll winpthreads=libwinpthread-1.dll)
            string(REPLACE "=" ";" item "${item}")
            list(GET item 0 component)
            list(GET item 1 dll)
            execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${dll}
                            OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
            list(APPEND sbom_args --debian-file "${component}=${dll_path}")
        endforeach()
    endif()
    if(FLASHER_QTBASE_ZH_CN_QM)
        list(APPEND sbom_args --debian-file "qttranslations=${FLASHER_QTBASE_ZH_CN_QM}")
    endif()
else()
    set(CPACK_FLASHER_SBOM_PATH "share/doc/firmware-flasher/firmware-flasher.spdx.json")
    set(sbom_args --platform linux)
endif()
set(CPACK_FLASHER_SBOM_ARGS ${sbom_args})
