# The packaged folder and the packages made from it.
#
# `cmake --install` makes one self-contained folder, <prefix>/lib/firmware-flasher, holding
# the executable beside its resource files (app.ico, the flashing tool "esptool.exe", the
# built-in image when FLASHER_BUILTIN_IMAGE names one) and the marker file that tells the
# program it runs packaged (core/run_location.h). <prefix>/bin/firmware-flasher is a relative
# symlink to the executable; the program finds its folder through the resolved path of its
# own executable, so starting it through the symlink is still a packaged run.
#
# Also installed: the desktop entry and the icon in the hicolor theme (PNGs made from the
# same drawing as app.ico, see resources/icon/make-icons.sh).
#
# CPack makes a .tar.gz of that tree and a .deb that installs it under /usr:
#   cmake --build <build dir> --target firmware-flasher && cd <build dir> && cpack -G "TGZ;DEB"
#
# On Windows the installation folder itself is the package folder, and package-windows.cmake
# adds what makes it self-contained and the .zip and the installer.

if(WIN32)
    # The installation folder itself: the folder in the .zip, the installer's target folder.
    set(FLASHER_PACKAGE_DIR ".")
else()
    set(FLASHER_PACKAGE_DIR "lib/firmware-flasher")
endif()
# Kept out of the build folder itself: the executable built there runs plain.
set(FLASHER_PACKAGE_MARKER "${CMAKE_CURRENT_BINARY_DIR}/package-files/firmware-flasher.package")
file(WRITE "${FLASHER_PACKAGE_MARKER}" "") # the marker holds nothing; only its presence counts

install(TARGETS firmware-flasher RUNTIME DESTINATION "${FLASHER_PACKAGE_DIR}")
install(FILES resources/app.ico "${FLASHER_PACKAGE_MARKER}" DESTINATION "${FLASHER_PACKAGE_DIR}")
if(NOT WIN32) # Windows has a launcher of its own: cmake/package-windows.cmake
    install(PROGRAMS resources/esptool.exe DESTINATION "${FLASHER_PACKAGE_DIR}")
endif()

if(FLASHER_BUILTIN_IMAGE)
    if(NOT EXISTS "${FLASHER_BUILTIN_IMAGE}" OR IS_DIRECTORY "${FLASHER_BUILTIN_IMAGE}")
        message(FATAL_ERROR "FLASHER_BUILTIN_IMAGE: no such file: ${FLASHER_BUILTIN_IMAGE}")
    endif()
    install(FILES "${FLASHER_BUILTIN_IMAGE}" DESTINATION "${FLASHER_PACKAGE_DIR}"
            RENAME ESP32-C5_mpy.bin)
    message(STATUS "Built-in image for the package: ${FLASHER_BUILTIN_IMAGE}")
else()
    message(STATUS "Built-in image for the package: none (the window opens on external images)")
endif()

if(UNIX AND NOT APPLE)
    install(CODE [[
        set(link "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/firmware-flasher")
        file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
        file(REMOVE "${link}")
        message(STATUS "Installing: ${link} -> ../lib/firmware-flasher/firmware-flasher")
        file(CREATE_LINK "../lib/firmware-flasher/firmware-flasher" "${link}" SYMBOLIC)
    ]])
    install(FILES packaging/firmware-flasher.desktop DESTINATION share/applications)
    foreach(size 16 32 48 64 128 256)
        install(FILES "resources/icon/hicolor/${size}x${size}/firmware-flasher.png"
                DESTINATION "share/icons/hicolor/${size}x${size}/apps")
    endforeach()
endif()

set(CPACK_PACKAGE_NAME "firmware-flasher")
set(CPACK_PACKAGE_VENDOR "firmware-flasher developers")
set(CPACK_PACKAGE_CONTACT "firmware-flasher developers <firmware-flasher@users.noreply.github.com>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop tool that writes firmware into ESP chips with esptool")
set(CPACK_PACKAGE_DESCRIPTION
    "A small window (Simplified Chinese) for writing firmware images into the flash of \
Espressif ESP chips, or erasing it, over a serial link. It runs esptool as a child \
process, shows a filtered log and reports the result. Install esptool as well \
(pipx install esptool, pip install esptool or apt install esptool).")
set(CPACK_RESOURCE_FILE_README "${CMAKE_CURRENT_SOURCE_DIR}/README.md")
set(CPACK_GENERATOR "TGZ;DEB")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# What the program loads at run time: the Qt 6 libraries it links, the platform plugins that
# open its window, a CJK font for its Chinese texts; esptool itself is only recommended, since
# operators often install a newer one with pipx or pip.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6widgets6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6core6 (>= 6.4), qt6-qpa-plugins, \
fonts-noto-cjk, libc6, libstdc++6, libgcc-s1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "esptool, qt6-translations-l10n")

if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/package-windows.cmake)
endif()
include(CPack)
