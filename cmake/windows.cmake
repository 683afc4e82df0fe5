# Windows only: the executable's icon and version resource, and the esptool launcher that the
# package puts beside it (launcher/windows/).

set(FLASHER_RC_ICON "${PROJECT_SOURCE_DIR}/resources/app.ico")
set(FLASHER_RC_VERSION "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},0,0")
if(PROJECT_VERSION_PATCH)
    set(FLASHER_RC_VERSION
        "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
endif()
configure_file(app/firmware-flasher.rc.in firmware-flasher.rc @ONLY)
target_sources(firmware-flasher PRIVATE "${PROJECT_BINARY_DIR}/firmware-flasher.rc")

add_subdirectory(launcher/windows)
