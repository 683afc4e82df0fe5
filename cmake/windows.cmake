# Windows only: the executable's icon and version resource, and the esptool launcher that the
# package puts beside it (launcher/windows/).

set(FLASHER_RC_ICON "${PROJECT_SOURCE_DIR}/resources/app.ico")
# The company of every version resource, the program's, the launcher's and the installer's (the
# publisher in Apps, cmake/package-windows.cmake): the operator reads it beside the program's
# Chinese name, so it names the program as the operator knows it. The copyright line is NOTICE's.
set(FLASHER_RC_COMPANY "ESP固件烧录工具 开发者")
file(STRINGS "${PROJECT_SOURCE_DIR}/NOTICE" FLASHER_RC_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT FLASHER_RC_COPYRIGHT)
    message(FATAL_ERROR "NOTICE holds no copyright line")
endif()
set(FLASHER_RC_VERSION "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},0,0")
if(PROJECT_VERSION_PATCH)
    set(FLASHER_RC_VERSION
        "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
endif()
configure_file(app/firmware-flasher.rc.in firmware-flasher.rc @ONLY)
target_sources(firmware-flasher PRIVATE "${PROJECT_BINARY_DIR}/firmware-flasher.rc")

add_subdirectory(launcher/windows)
