# Run by CPack for each package once its files are staged in CPACK_TEMPORARY_DIRECTORY
# (CPACK_PRE_BUILD_SCRIPTS, set in cmake/sbom.cmake).

set(stage "${CPACK_TEMPORARY_DIRECTORY}")
if(CPACK_GENERATOR STREQUAL "ZIP")
    set(package_file "${CPACK_PACKAGE_FILE_NAME}.zip")
elseif(CPACK_GENERATOR STREQUAL "TGZ")
    set(package_file "${CPACK_PACKAGE_FILE_NAME}.tar.gz")
elseif(CPACK_GENERATOR STREQUAL "NSIS")
    set(package_file "${CPACK_PACKAGE_FILE_NAME}.exe")
else()
    message(FATAL_ERROR "No bill of materials for the CPack generator ${CPACK_GENERATOR}")
endif()

# The bill of materials, from the staged files.
if(NOT CPACK_FLASHER_PYTHON3)
    message(FATAL_ERROR "python3 was not found when the build was configured: it makes the "
                        "bill of materials of the packages")
endif()
set(sbom "${stage}/${CPACK_FLASHER_SBOM_PATH}")
execute_process(COMMAND "${CPACK_FLASHER_PYTHON3}"
                        "${CPACK_FLASHER_SOURCE_DIR}/scripts/make-sbom.py"
                        --root "${stage}" --out "${sbom}" --package-file "${package_file}"
                        --version "${CPACK_PACKAGE_VERSION}"
                        --source-dir "${CPACK_FLASHER_SOURCE_DIR}" ${CPACK_FLASHER_SBOM_ARGS}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "scripts/make-sbom.py could not write the bill of materials of ${package_file}")
endif()

# One time for every staged file: the installer keeps the files' times (CPack sets them in the
# archives itself).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND find "${stage}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Could not set the times of the files staged in ${stage}")
    endif()
endif()

if(CPACK_GENERATOR STREQUAL "NSIS")
    file(COPY_FILE "${sbom}" "${CPACK_PACKAGE_DIRECTORY}/${package_file}.spdx.json")
    # The uninstaller's list of files and folders, sorted: CPack would list them in the order
    # the file system gives, which differs between file systems and so would the installer.
    file(GLOB_RECURSE staged RELATIVE "${stage}" LIST_DIRECTORIES true "${stage}/*")
    list(SORT staged)
    set(delete_files "")
    set(folders "")
    foreach(path IN LISTS staged)
        string(REPLACE "/" "\\" windows_path "${path}")
        if(IS_DIRECTORY "${stage}/${path}")
            # Deepest first, so that a folder is empty when its turn comes: the key has three
            # digits at every depth, as the list is sorted as text (licenses\Qt-source\patches
            # before licenses\Qt-source before licenses).
            string(REGEX REPLACE "[^/]" "" slashes "${path}")
            string(LENGTH "${slashes}" depth)
            math(EXPR order "999 - ${depth}")
            list(APPEND folders "${order}|${windows_path}")
        else()
            string(APPEND delete_files "  Delete \"$INSTDIR\\${windows_path}\"\n")
        endif()
    endforeach()
    list(SORT folders)
    set(delete_folders "")
    foreach(folder IN LISTS folders)
        string(REGEX REPLACE "^[0-9]+\\|" "" folder "${folder}")
        string(APPEND delete_folders "  RMDir \"$INSTDIR\\${folder}\"\n")
    endforeach()
    set(CPACK_NSIS_DELETE_FILES "${delete_files}")
    set(CPACK_NSIS_DELETE_DIRECTORIES "${delete_folders}")
endif()
