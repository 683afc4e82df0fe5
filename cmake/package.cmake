# The packaged folder and the packages made from it.
#
# `cmake --install` makes one self-contained folder, <prefix>/lib/firmware-flasher, holding
# the executable beside its resource files (app.ico, the flashing tool "esptool.exe", the
# built-in image when FLASHER_BUILTIN_IMAGE names one) and the marker file that tells the
# program it runs packaged (core/run_location.h). <prefix>/bin/firmware-flasher is a relative
# symlink to the executable; the program finds its folder through the resolved path of its
# own executable, so starting it through the symlink is still a packaged run.
#
# On Linux and macOS "esptool.exe" is the sh launcher (resources/esptool.exe) and the esptool
# it runs, the unmodified copy in third_party/esptool, lies beside it in python/esptool.
#
# Also installed: the desktop entry, the AppStream metainfo, the icon in the hicolor theme
# (the drawing resources/icon/app.svg and PNGs made from it, see resources/icon/make-icons.sh),
# the manual pages, and the licences (share/doc/firmware-flasher) unless
# FLASHER_INSTALL_LICENSES is OFF, as in the Debian package, whose debian/copyright holds them.
# The udev rule that gives the desktop's user the boards' serial ports
# (lib/udev/rules.d/60-firmware-flasher.rules, from debian/firmware-flasher.udev; its header
# says how to install it by hand) unless FLASHER_INSTALL_UDEV_RULES is OFF, as in the Debian
# package, where dh_installudev installs it.
#
# CPack makes a .tar.gz of that tree (the .deb comes from debian/, see scripts/package-deb.sh):
#   cmake --build <build dir> --target firmware-flasher && cd <build dir> && cpack -G TGZ
#
# On Windows the installation folder itself is the package folder, and package-windows.cmake
# adds what makes it self-contained and the .zip and the installer.

option(FLASHER_INSTALL_LICENSES "Install LICENSE, NOTICE and the third-party notices" ON)
option(FLASHER_INSTALL_UDEV_RULES "Install the udev rule for the boards' serial ports" ON)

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
    # The Python package alone: its licence and origin go with the other notices below.
    install(DIRECTORY third_party/esptool/esptool DESTINATION "${FLASHER_PACKAGE_DIR}/python"
            PATTERN "__pycache__" EXCLUDE)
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
    install(FILES packaging/io.github.firmware_flasher.metainfo.xml DESTINATION share/metainfo)
    foreach(size 16 32 48 64 128 256)
        install(FILES "resources/icon/hicolor/${size}x${size}/firmware-flasher.png"
                DESTINATION "share/icons/hicolor/${size}x${size}/apps")
    endforeach()
    install(FILES resources/icon/app.svg DESTINATION share/icons/hicolor/scalable/apps
            RENAME firmware-flasher.svg)
    install(FILES packaging/firmware-flasher.1 DESTINATION share/man/man1)
    install(FILES packaging/firmware-flasher.zh_CN.1 DESTINATION share/man/zh_CN/man1
            RENAME firmware-flasher.1)
    if(FLASHER_INSTALL_UDEV_RULES)
        install(FILES debian/firmware-flasher.udev DESTINATION lib/udev/rules.d
                RENAME 60-firmware-flasher.rules)
    endif()
    if(FLASHER_INSTALL_LICENSES)
        install(FILES LICENSE NOTICE third_party/NOTICES.md DESTINATION share/doc/firmware-flasher)
        install(FILES third_party/esptool/LICENSE third_party/esptool/VENDORED.md
                DESTINATION share/doc/firmware-flasher/esptool)
    endif()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/package-docs.cmake)

set(CPACK_PACKAGE_NAME "firmware-flasher")
set(CPACK_PACKAGE_VENDOR "firmware-flasher developers")
set(CPACK_PACKAGE_CONTACT "firmware-flasher developers <firmware-flasher@users.noreply.github.com>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop tool that writes firmware into ESP chips with esptool")
set(CPACK_RESOURCE_FILE_README "${CMAKE_CURRENT_SOURCE_DIR}/README.md")
set(CPACK_GENERATOR "TGZ")
set(CPACK_STRIP_FILES ON)

if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/package-windows.cmake)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/sbom.cmake)
include(CPack)
