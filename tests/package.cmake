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
    GUIDE_PATH="${FLASHER_GUIDE}"
    UDEV_RULE_PATH="${PROJECT_SOURCE_DIR}/debian/firmware-flasher.udev"
    RUN_LOCATION_PROBE_PATH="$<TARGET_FILE:run_location_probe>")
add_dependencies(test_package firmware-flasher run_location_probe)

# The installed program and the esptool it brings, run where no serial port is visible (a
# private mount namespace with a /dev of its own: see package/without_serial_ports.sh).
add_executable(test_no_serial_port package/test_no_serial_port.cpp)
target_link_libraries(test_no_serial_port PRIVATE flasher_test_support Qt6::Test flasher_warnings)
target_include_directories(test_no_serial_port PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(test_no_serial_port PRIVATE
    CMAKE_COMMAND_PATH="${CMAKE_COMMAND}"
    BUILD_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(test_no_serial_port firmware-flasher)
add_test(NAME test_no_serial_port
         COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/package/without_serial_ports.sh"
                 "$<TARGET_FILE:test_no_serial_port>")
set_tests_properties(test_no_serial_port PROPERTIES
    ENVIRONMENT "${flasher_test_environment}"
    TIMEOUT 300)

# The udev rule for the boards' serial ports (debian/firmware-flasher.udev) as udev applies it
# to simulated USB-serial bridges (umockdev), as root in a private mount namespace (see
# package/udev_sandbox.sh). Where that namespace cannot be made the test says why and CTest
# reports it as skipped, not passed.
flasher_test(test_udev_rules Qt6::Core package/test_udev_rules.cpp)
target_compile_definitions(test_udev_rules PRIVATE
    UDEV_RULE_PATH="${PROJECT_SOURCE_DIR}/debian/firmware-flasher.udev"
    UDEV_SANDBOX_PATH="${CMAKE_CURRENT_SOURCE_DIR}/package/udev_sandbox.sh")
set_tests_properties(test_udev_rules PROPERTIES
    SKIP_REGULAR_EXPRESSION "SKIP   : TestUdevRules::initTestCase\\(\\)")
