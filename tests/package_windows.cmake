# Windows only, run under Wine when cross-built: the esptool launcher (launcher/windows/) and
# the installed folder that the Windows packages hold.

# Plays esptool.exe, py.exe and python.exe for the launcher's test. No runtime DLLs: it runs
# from a folder of its own with a bare PATH.
add_executable(launcher_stand_in package/launcher_stand_in.cpp)
target_compile_definitions(launcher_stand_in PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN)
target_link_libraries(launcher_stand_in PRIVATE flasher_warnings)
target_link_options(launcher_stand_in PRIVATE -municode $<$<BOOL:${MINGW}>:-static>)

flasher_test(test_windows_launcher flasher_test_files package/test_windows_launcher.cpp)
# The output filter and the result wording: what the operator sees of the launcher's lines.
target_link_libraries(test_windows_launcher PRIVATE flasher_core)
target_compile_definitions(test_windows_launcher PRIVATE
    LAUNCHER_PATH="$<TARGET_FILE:esptool_launcher>"
    STAND_IN_PATH="$<TARGET_FILE:launcher_stand_in>")
add_dependencies(test_windows_launcher esptool_launcher launcher_stand_in)

# Run from inside a copy of that folder: how the program finds its folder and its translations.
add_executable(installed_probe package/installed_probe.cpp)
target_link_libraries(installed_probe PRIVATE flasher_app flasher_warnings)

# The installed folder (the fixture "package", tests/CMakeLists.txt).
flasher_test(test_windows_package "Qt6::Gui;flasher_test_files" package/test_windows_package.cpp)
target_compile_definitions(test_windows_package PRIVATE
    PACKAGE_PREFIX="${flasher_package_prefix}"
    PROJECT_VERSION="${PROJECT_VERSION}"
    BUILTIN_IMAGE_OPTION="${FLASHER_BUILTIN_IMAGE}"
    BUNDLED_ESPTOOL_OPTION="${FLASHER_WINDOWS_ESPTOOL}"
    GUIDE_PATH="${FLASHER_GUIDE}"
    QT_WINDOWS_DIR="${PROJECT_SOURCE_DIR}/scripts/qt-windows"
    EXPECTED_ESPTOOL_PATH="$<IF:$<BOOL:${FLASHER_WINDOWS_ESPTOOL}>,${FLASHER_WINDOWS_ESPTOOL},$<TARGET_FILE:esptool_launcher>>"
    OFFSCREEN_PLUGIN_PATH="$<TARGET_FILE:Qt6::QOffscreenIntegrationPlugin>"
    INSTALLED_PROBE_PATH="$<TARGET_FILE:installed_probe>")
target_link_libraries(test_windows_package PRIVATE version)
add_dependencies(test_windows_package firmware-flasher esptool_launcher installed_probe)
set_tests_properties(test_windows_package PROPERTIES FIXTURES_REQUIRED package)
