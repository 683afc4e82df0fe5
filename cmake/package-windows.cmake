# Windows: what makes the installed folder self-contained, and the .zip and the NSIS installer
# made from it. Included by package.cmake, whose rules put the program, app.ico, the marker and
# the built-in image into the installation folder itself.
#
#   cmake --build <build dir> && cd <build dir> && cpack -G "ZIP;NSIS"
#
# Beside firmware-flasher.exe: esptool.exe (the launcher from launcher/windows/, or the real
# esptool.exe that FLASHER_WINDOWS_ESPTOOL names), the Qt DLLs and the plugins the window
# needs, the MinGW runtime, and Qt's Chinese translation for the standard buttons in
# translations\, where QLibraryInfo::TranslationsPath points for a program whose Qt DLLs lie
# beside it. Qt's own deployment script (qt_generate_deploy_app_script) would run windeployqt,
# which a cross build has no Windows host for; the few files are listed here instead.

set(FLASHER_WINDOWS_ESPTOOL "" CACHE FILEPATH
    "A real esptool.exe (Espressif's standalone build) to put into the Windows package instead of the launcher")
if(FLASHER_WINDOWS_ESPTOOL)
    if(NOT EXISTS "${FLASHER_WINDOWS_ESPTOOL}" OR IS_DIRECTORY "${FLASHER_WINDOWS_ESPTOOL}")
        message(FATAL_ERROR "FLASHER_WINDOWS_ESPTOOL: no such file: ${FLASHER_WINDOWS_ESPTOOL}")
    endif()
    install(PROGRAMS "${FLASHER_WINDOWS_ESPTOOL}" DESTINATION "${FLASHER_PACKAGE_DIR}"
            RENAME esptool.exe)
    message(STATUS "esptool.exe for the package: ${FLASHER_WINDOWS_ESPTOOL}")
else()
    install(TARGETS esptool_launcher RUNTIME DESTINATION "${FLASHER_PACKAGE_DIR}")
    message(STATUS "esptool.exe for the package: the launcher (runs the installed esptool)")
    # The folder where the launcher looks first, with a note on what belongs there, so that the
    # .zip holds the folder its launcher names; the installer offers to fill it.
    file(STRINGS "${PROJECT_SOURCE_DIR}/third_party/esptool/VENDORED.md" esptool_version
         REGEX "^\\| version \\| [0-9.]+ \\|$")
    string(REGEX REPLACE "^\\| version \\| ([0-9.]+) \\|$" "\\1" FLASHER_ESPTOOL_VERSION
           "${esptool_version}")
    if(NOT FLASHER_ESPTOOL_VERSION)
        message(FATAL_ERROR "third_party/esptool/VENDORED.md names no version")
    endif()
    set(esptool_note "${PROJECT_SOURCE_DIR}/packaging/windows/esptool/说明.txt.in")
    file(READ "${esptool_note}" note_text)
    string(CONFIGURE "${note_text}" note_text @ONLY)
    string(REPLACE "\r\n" "\n" note_text "${note_text}")
    string(REPLACE "\n" "\r\n" note_text "${note_text}")
    file(WRITE "${PROJECT_BINARY_DIR}/package-files/esptool/说明.txt" "${note_text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${esptool_note}")
    install(FILES "${PROJECT_BINARY_DIR}/package-files/esptool/说明.txt"
            DESTINATION "${FLASHER_PACKAGE_DIR}/esptool")
endif()

install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
        DESTINATION "${FLASHER_PACKAGE_DIR}")
# The window's platform, the native style, and the ICO reader for app.ico; each in the folder
# named after its plugin type, beside the executable, where Qt looks for plugins.
foreach(plugin Qt6::QWindowsIntegrationPlugin Qt6::QWindowsVistaStylePlugin Qt6::QICOPlugin)
    get_target_property(plugin_type ${plugin} QT_PLUGIN_TYPE)
    install(FILES $<TARGET_FILE:${plugin}> DESTINATION "${FLASHER_PACKAGE_DIR}/${plugin_type}")
endforeach()

if(MINGW)
    # The C++ runtime that the program and the Qt DLLs are linked against. Debian's copies carry
    # their debugging information (libstdc++-6.dll: 24 MB, 2 MB without); the package gets them
    # stripped, as CPack strips the program itself.
    foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${dll}
                        OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
            message(FATAL_ERROR "The MinGW runtime DLL ${dll} was not found by ${CMAKE_CXX_COMPILER}")
        endif()
        set(packaged_dll "${PROJECT_BINARY_DIR}/package-files/${dll}")
        if(CMAKE_STRIP)
            execute_process(COMMAND "${CMAKE_STRIP}" --strip-unneeded -o "${packaged_dll}" "${dll_path}"
                            RESULT_VARIABLE strip_result)
            if(NOT strip_result EQUAL 0)
                message(FATAL_ERROR "${CMAKE_STRIP} could not strip ${dll_path}")
            endif()
        else()
            configure_file("${dll_path}" "${packaged_dll}" COPYONLY)
        endif()
        install(FILES "${packaged_dll}" DESTINATION "${FLASHER_PACKAGE_DIR}")
    endforeach()
endif()

# Qt's translations come with the Qt for the target, or (cross build) with the host's Qt,
# Debian's qt6-translations-l10n: the .qm files are the same on every platform.
find_file(FLASHER_QTBASE_ZH_CN_QM qtbase_zh_CN.qm
          PATHS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}"
                "${QT_HOST_PATH}/share/qt6/translations"
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT FLASHER_QTBASE_ZH_CN_QM)
    message(FATAL_ERROR "qtbase_zh_CN.qm not found: install Qt's translations "
                        "(Debian: qt6-translations-l10n)")
endif()
install(FILES "${FLASHER_QTBASE_ZH_CN_QM}" DESTINATION "${FLASHER_PACKAGE_DIR}/translations")
flasher_windows_qt_readme("${FLASHER_QTBASE_ZH_CN_QM}") # names its source (package-docs.cmake)

# The packages. The installer (cmake/nsis/NSIS.template.in, which says why the project has a
# template of its own) is a 64-bit program like the one it installs (NSIS's amd64-unicode
# target). It finds an earlier installation through its Apps entry, refuses to go on while the
# program runs, and its uninstaller removes every file it put down, its shortcuts and the Apps
# entry.
set(CPACK_GENERATOR "ZIP;NSIS")
list(APPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}/nsis")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "firmware-flasher")
# The Apps entry's key: one for every version, so that an update replaces the entry.
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "firmware-flasher")
if(CMAKE_HOST_UNIX)
    # CPACK_NSIS_EXECUTABLE_PRE_ARGUMENTS cannot carry an argument with a space in it, such as
    # the command "Target amd64-unicode"; a small wrapper around makensis passes it instead.
    find_program(FLASHER_MAKENSIS makensis)
    if(FLASHER_MAKENSIS)
        set(wrapper "${PROJECT_BINARY_DIR}/package-files/makensis-amd64")
        file(WRITE "${wrapper}"
             "#!/bin/sh\nexec '${FLASHER_MAKENSIS}' '-XTarget amd64-unicode' \"$@\"\n")
        file(CHMOD "${wrapper}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
             GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        set(CPACK_NSIS_EXECUTABLE "${wrapper}")
    endif()
endif()
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME "ESP固件烧录工具") # the installer's title and its Start-menu folder
set(CPACK_NSIS_DISPLAY_NAME "ESP固件烧录工具") # in the list of installed programs
# The publisher in Apps and the installer's company, as in the program's version resource
# (cmake/windows.cmake).
set(CPACK_PACKAGE_VENDOR "${FLASHER_RC_COMPANY}")
set(CPACK_NSIS_MUI_ICON "${PROJECT_SOURCE_DIR}/resources/app.ico")
set(CPACK_NSIS_MUI_UNIICON "${PROJECT_SOURCE_DIR}/resources/app.ico")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE") # the licence page

# The installer's version resource: its four-part version and the copyright line of NOTICE.
set(file_version "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0")
if(NOT PROJECT_VERSION_PATCH STREQUAL "")
    set(file_version "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
endif()
set(CPACK_FLASHER_FILE_VERSION "${file_version}")
set(CPACK_FLASHER_COPYRIGHT "${FLASHER_RC_COPYRIGHT}")
# The esptool page: the release it names, and whether the package brings esptool itself (then
# the installer has no such page).
set(CPACK_FLASHER_ESPTOOL_VERSION "${FLASHER_ESPTOOL_VERSION}")
set(CPACK_FLASHER_BUNDLED_ESPTOOL "${FLASHER_WINDOWS_ESPTOOL}")
# The name of the mutex the running program holds, from the one place that names it.
file(STRINGS "${PROJECT_SOURCE_DIR}/app/running_mark.h" running_mutex
     REGEX "^#define FLASHER_RUNNING_MUTEX L\"")
string(REGEX REPLACE ".*L\"(.*)\"$" "\\1" running_mutex "${running_mutex}")
string(REPLACE "\\\\" "\\" CPACK_FLASHER_RUNNING_MUTEX "${running_mutex}")
if(NOT CPACK_FLASHER_RUNNING_MUTEX)
    message(FATAL_ERROR "app/running_mark.h names no FLASHER_RUNNING_MUTEX")
endif()
