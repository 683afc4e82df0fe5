# The window, the firmware source choice, the external firmware list, and the message boxes.
flasher_test(test_startup flasher_test_support ui/test_startup.cpp ui/ui_helpers.h)
flasher_test(test_layout flasher_test_support ui/test_layout.cpp ui/ui_helpers.h)
flasher_test(test_firmware_source flasher_test_support ui/test_firmware_source.cpp ui/ui_helpers.h)
flasher_test(test_firmware_list flasher_test_support ui/test_firmware_list.cpp ui/ui_helpers.h)
flasher_test(test_dialogs flasher_test_support ui/test_dialogs.cpp ui/ui_helpers.h)
flasher_test(test_font_fit flasher_test_support ui/test_font_fit.cpp ui/ui_helpers.h)

# An X display that is missing or does not answer; Windows always has its desktop.
if(NOT WIN32)
    flasher_test(test_no_display Qt6::Core ui/test_no_display.cpp)
    target_compile_definitions(test_no_display PRIVATE
        FLASHER_EXECUTABLE="$<TARGET_FILE:firmware-flasher>")
    add_dependencies(test_no_display firmware-flasher)
endif()

# The built program keeps nothing between runs and takes no option of the toolkit's, driven by
# the closedriver plugin (stress/close_driver_plugin.cpp). Linux: HOME and the XDG folders; the
# Windows file dialog is tested in windows/test_windows_file_dialog.cpp.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    flasher_test(test_nothing_kept Qt6::Core ui/test_nothing_kept.cpp)
    target_compile_definitions(test_nothing_kept PRIVATE
        FLASHER_PROGRAM_PATH="$<TARGET_FILE:firmware-flasher>"
        CLOSE_DRIVER_PLUGIN_DIR="$<TARGET_FILE_DIR:closedriver>/..")
    add_dependencies(test_nothing_kept firmware-flasher closedriver)
endif()
