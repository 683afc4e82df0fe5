# Windows only, run under Wine when cross-built: the esptool launcher (launcher/windows/).

# Plays esptool.exe, py.exe and python.exe for the launcher's test. No runtime DLLs: it runs
# from a folder of its own with a bare PATH.
add_executable(launcher_stand_in package/launcher_stand_in.cpp)
target_compile_definitions(launcher_stand_in PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN)
target_link_libraries(launcher_stand_in PRIVATE flasher_warnings)
target_link_options(launcher_stand_in PRIVATE -municode $<$<BOOL:${MINGW}>:-static>)

flasher_test(test_windows_launcher flasher_test_files package/test_windows_launcher.cpp)
target_compile_definitions(test_windows_launcher PRIVATE
    LAUNCHER_PATH="$<TARGET_FILE:esptool_launcher>"
    STAND_IN_PATH="$<TARGET_FILE:launcher_stand_in>")
add_dependencies(test_windows_launcher esptool_launcher launcher_stand_in)

