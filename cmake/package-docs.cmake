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
#   Qt-README.txt                    Qt's version, source, patches and build script
#   Qt-copyright.txt                 who holds the copyright of each part of Qt's source
#   MinGW-runtime.txt                libstdc++/libgcc (GPL-3.0 with the GCC Runtime Library
#                                    Exception) and winpthreads (MIT, BSD-3-Clause)
#   esptool-GPL-2.0.txt              esptool's licence, when FLASHER_WINDOWS_ESPTOOL bundles it
# The texts of others come from third_party/licenses/ (see its README.md for their origin).
# Named .txt, with Windows line ends, so that a double click opens them in Notepad on any
# Windows. On Linux the licences stay in share/doc/firmware-flasher (package.cmake, or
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
    flasher_windows_text(Qt-README.txt "${PROJECT_SOURCE_DIR}/packaging/windows/Qt-README.txt")
    flasher_windows_text(Qt-copyright.txt "${third_party_licenses}/qt6-base-6.4.2+dfsg-10.copyright")
    flasher_windows_text(MinGW-runtime.txt
                         "${PROJECT_SOURCE_DIR}/packaging/windows/MinGW-runtime-header.txt"
                         "${third_party_licenses}/GCC-exception-3.1.txt"
                         "${third_party_licenses}/winpthreads.txt"
                         "${third_party_licenses}/GPL-3.0.txt")
    set(license_files LICENSE.txt NOTICE.txt Qt-LGPL-3.0.txt Qt-GPL-3.0.txt Qt-README.txt
                      Qt-copyright.txt MinGW-runtime.txt)
    if(FLASHER_WINDOWS_ESPTOOL)
        flasher_windows_text(esptool-GPL-2.0.txt "${PROJECT_SOURCE_DIR}/third_party/esptool/LICENSE")
        list(APPEND license_files esptool-GPL-2.0.txt)
    endif()
    list(TRANSFORM license_files PREPEND "${licenses_dir}/")
    install(FILES ${license_files} DESTINATION "${FLASHER_PACKAGE_DIR}/licenses")
else()
    install(FILES "${FLASHER_GUIDE}" DESTINATION share/doc/firmware-flasher)
endif()
