# The window, the firmware source choice and the external firmware list.
flasher_test(test_startup ui/test_startup.cpp ui/ui_helpers.h)
flasher_test(test_layout ui/test_layout.cpp ui/ui_helpers.h)
flasher_test(test_firmware_source ui/test_firmware_source.cpp ui/ui_helpers.h)
flasher_test(test_firmware_list ui/test_firmware_list.cpp ui/ui_helpers.h)
