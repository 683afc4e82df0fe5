# The guide and the licence texts in every package. Included by package.cmake.
#
# The guide, docs/guide/使用指南.html (one self-contained HTML file in Simplified Chinese), goes
# into the root of the Windows installation folder (the .zip's top folder, the installer's
# target) and, on Linux, into share/doc/firmware-flasher/ (the .deb and the .tar.gz). It is
# installed whatever FLASHER_INSTALL_LICENSES says: the Debian package takes it from here too.
#
# The Windows packages carry their licence texts in licenses\:
#   LICENSE.txt, NOTICE.txt          the program's own (Apache-2.0)
#   Qt-LGPL-3.0.txt, Qt-GPL-3.0.txt  Qt's licence (the LGPL-3.0 adds to the GPL-3.0)
#   Qt-README.txt                    Qt's Corresponding Source: the Debian source package,
#                                    its version and SHA-256 sums, the changes made to it, how
#                                    to rebuild the DLLs; the source of qtbase_zh_CN.qm
#   Qt-source\                       the build script, the toolchain file, our patches and
#                                    the build's README, as Qt was built with them
#   Qt-copyright.txt                 who holds the copyright of each part of Qt's source
#   Qt-translations-copyright.txt    the same for qtbase_zh_CN.qm (Debian's qt6-translations)
#   MinGW-runtime.txt                libstdc++/libgcc (GPL-3.0 with the GCC Runtime Library
#                                    Exception) and winpthreads (MIT, BSD-3-Clause)
#   esptool-GPL-2.0.txt              esptool's licence, when FLASHER_WINDOWS_ESPTOOL bundles it
# The texts of others come from third_party/licenses/ (see its README.md for their origin).
# Named .txt, with Windows line ends, so that a double click opens them in Notepad on any
# Windows; Qt-source\ keeps its files byte for byte, as a script and a patch must be. On Linux the licences stay in share/doc/firmware-flasher (package.cmake, or
# debian/copyright for the .deb).

set(FLASHER_GUIDE "${PROJECT_SOURCE_DIR}/docs/guide/使用指南.html")

if(WIN32)
    install(FILES "${FLASHER_GUIDE}" DESTINATION "${FLASHER_PACKAGE_DIR}")

    set(licenses_dir "${PROJECT_BINARY_DIR}/package-files/licenses")
    set(third_party_licenses "${PROJECT_SOURCE_DIR}/third_party/licenses")
    # Each text in Windows line ends; the sources stay as they came.
    function(flasher_windows_text out)
        set(text "")
        foreach(part IN LISTS ARGN)
            file(READ "${part}" part_text)
            string(APPEND text "${part_text}")
            if(NOT text MATCHES "\n$")
                string(APPEND text "\n")
            endif()
        endforeach()
        string(REPLACE "\r\n" "\n" text "${text}")
        string(REPLACE "\n" "\r\n" text "${text}")
        # Written as it is (no @VAR@ or generator expressions: the texts hold e-mail addresses),
        # and replaced only when it changed, so that a reconfigure does not reinstall it.
        file(WRITE "${licenses_dir}/${out}.new" "${text}")
        file(COPY_FILE "${licenses_dir}/${out}.new" "${licenses_dir}/${out}" ONLY_IF_DIFFERENT)
        file(REMOVE "${licenses_dir}/${out}.new")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGN})
    endfunction()

    flasher_windows_text(LICENSE.txt "${PROJECT_SOURCE_DIR}/LICENSE")
    flasher_windows_text(NOTICE.txt "${PROJECT_SOURCE_DIR}/NOTICE")
    flasher_windows_text(Qt-LGPL-3.0.txt "${third_party_licenses}/LGPL-3.0.txt")
    flasher_windows_text(Qt-GPL-3.0.txt "${third_party_licenses}/GPL-3.0.txt")
    # Qt-README.txt: written by flasher_windows_qt_readme() below, once package-windows.cmake has
    # found the translation.
    flasher_windows_text(Qt-copyright.txt "${third_party_licenses}/qt6-base-6.4.2+dfsg-10.copyright")
    flasher_windows_text(Qt-translations-copyright.txt
                         "${third_party_licenses}/qt6-translations-6.4.2-1.copyright")
    flasher_windows_text(MinGW-runtime.txt
                         "${PROJECT_SOURCE_DIR}/packaging/windows/MinGW-runtime-header.txt"
                         "${third_party_licenses}/GCC-exception-3.1.txt"
                         "${third_party_licenses}/winpthreads.txt"
                         "${third_party_licenses}/GPL-3.0.txt")
    set(license_files LICENSE.txt NOTICE.txt Qt-LGPL-3.0.txt Qt-GPL-3.0.txt Qt-README.txt
                      Qt-copyright.txt Qt-translations-copyright.txt MinGW-runtime.txt)
    if(FLASHER_WINDOWS_ESPTOOL)
        flasher_windows_text(esptool-GPL-2.0.txt "${PROJECT_SOURCE_DIR}/third_party/esptool/LICENSE")
        list(APPEND license_files esptool-GPL-2.0.txt)
    endif()
    list(TRANSFORM license_files PREPEND "${licenses_dir}/")
    install(FILES ${license_files} DESTINATION "${FLASHER_PACKAGE_DIR}/licenses")
    set(qt_windows "${PROJECT_SOURCE_DIR}/scripts/qt-windows")
    install(FILES "${qt_windows}/build-qt-windows.sh" "${qt_windows}/mingw-w64-x86_64.cmake"
                  "${qt_windows}/README.md"
            DESTINATION "${FLASHER_PACKAGE_DIR}/licenses/Qt-source")
    install(DIRECTORY "${qt_windows}/patches/"
            DESTINATION "${FLASHER_PACKAGE_DIR}/licenses/Qt-source/patches")

    # Writes licenses\Qt-README.txt from packaging/windows/Qt-README.txt.in: Qt's source as
    # scripts/qt-windows/build-qt-windows.sh pins it (the version of Debian's qt6-base source
    # package and the SHA-256 sums of its three files), and the Debian source of `qm`, the
    # translation the package carries, as dpkg names the package that installed it.
    function(flasher_windows_qt_readme qm)
        set(script "${PROJECT_SOURCE_DIR}/scripts/qt-windows/build-qt-windows.sh")
        file(STRINGS "${script}" pins
             REGEX "^(version=.*|(dsc|orig|debian)=\".*\"|[0-9a-f]+  \\$(dsc|orig|debian))$")
        set(QT_SOURCE_VERSION "")
        foreach(line IN LISTS pins)
            if(line MATCHES "^version=(.+)$")
                set(QT_SOURCE_VERSION "${CMAKE_MATCH_1}")
            elseif(line MATCHES "^(dsc|orig|debian)=\"\\$aptsrc/(.+)\"$")
                string(REPLACE "$version" "${QT_SOURCE_VERSION}" name_${CMAKE_MATCH_1}
                               "${CMAKE_MATCH_2}")
            elseif(line MATCHES "^([0-9a-f]+)  \\$(dsc|orig|debian)$")
                set(sum_${CMAKE_MATCH_2} "${CMAKE_MATCH_1}")
            endif()
        endforeach()
        set(QT_SOURCE_SUMS "")
        foreach(part dsc orig debian)
            string(LENGTH "${sum_${part}}" sum_length)
            if(NOT name_${part} OR NOT sum_length EQUAL 64 OR NOT QT_SOURCE_VERSION)
                message(FATAL_ERROR "${script} pins no source file for ${part}")
            endif()
            string(APPEND QT_SOURCE_SUMS "  ${sum_${part}}  ${name_${part}}\n")
        endforeach()
        string(REGEX REPLACE "\n$" "" QT_SOURCE_SUMS "${QT_SOURCE_SUMS}")
        string(REPLACE "+" "%2B" QT_SOURCE_VERSION_URL "${QT_SOURCE_VERSION}")

        execute_process(COMMAND dpkg-query -S "${qm}" OUTPUT_VARIABLE owner
                        RESULT_VARIABLE owner_result ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(owner_result EQUAL 0 AND owner MATCHES "^([^:, ]+)(:[^:, ]+)?: ")
            set(QM_PACKAGE "${CMAKE_MATCH_1}")
            execute_process(
                COMMAND dpkg-query -W "--showformat=\${source:Package} \${source:Version} \${Version}"
                        "${QM_PACKAGE}"
                OUTPUT_VARIABLE versions RESULT_VARIABLE versions_result ERROR_QUIET)
        endif()
        if(NOT versions_result EQUAL 0 OR NOT versions MATCHES "^([^ ]+) ([^ ]+) ([^ ]+)$")
            message(FATAL_ERROR "${qm} was installed by no Debian package that dpkg knows: "
                                "Qt-README.txt cannot name its source")
        endif()
        set(QM_SOURCE "${CMAKE_MATCH_1}")
        set(QM_SOURCE_VERSION "${CMAKE_MATCH_2}")
        set(QM_VERSION "${CMAKE_MATCH_3}")
        string(REPLACE "+" "%2B" QM_SOURCE_VERSION_URL "${QM_SOURCE_VERSION}")

        set(template "${PROJECT_SOURCE_DIR}/packaging/windows/Qt-README.txt.in")
        configure_file("${template}" "${PROJECT_BINARY_DIR}/package-files/Qt-README.txt" @ONLY)
        flasher_windows_text(Qt-README.txt "${PROJECT_BINARY_DIR}/package-files/Qt-README.txt")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${script}" "${template}")
    endfunction()
else()
    install(FILES "${FLASHER_GUIDE}" DESTINATION share/doc/firmware-flasher)
endif()
