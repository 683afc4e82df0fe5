# The esptool launcher (resources/esptool.exe) and the packaged folder made by
# `cmake --install`.

flasher_test(test_launcher flasher_test_files package/test_launcher.cpp)
target_compile_definitions(test_launcher PRIVATE
    LAUNCHER_PATH="${PROJECT_SOURCE_DIR}/resources/esptool.exe"
    VENDORED_ESPTOOL_DIR="${PROJECT_SOURCE_DIR}/third_party/esptool")

# Prints where RunLocation::detect() finds the resource files, so that a test can ask a
# program placed inside an installed folder (or a symlink to it) what it sees.
add_executable(run_location_probe package/run_location_probe.cpp)
target_link_libraries(run_location_probe PRIVATE flasher_core flasher_warnings)

flasher_test(test_package flasher_test_support package/test_package.cpp)
target_compile_definitions(test_package PRIVATE
    CMAKE_COMMAND_PATH="${CMAKE_COMMAND}"
    BUILD_DIR="${PROJECT_BINARY_DIR}"
    BUILTIN_IMAGE_OPTION="${FLASHER_BUILTIN_IMAGE}"
    VENDORED_ESPTOOL_DIR="${PROJECT_SOURCE_DIR}/third_party/esptool"
    APP_SVG_PATH="${PROJECT_SOURCE_DIR}/resources/icon/app.svg"
    RUN_LOCATION_PROBE_PATH="$<TARGET_FILE:run_location_probe>")
add_dependencies(test_package firmware-flasher run_location_probe)
