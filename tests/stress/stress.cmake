# The close-the-window stress run (see stress/stress_close.cpp). Built on request only
# (`ninja stress_close`) and not registered with CTest: it runs for minutes. Its driver plugin
# is built with the tests as well, for test_program_ending (tests/jobs.cmake).
add_library(closedriver MODULE EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/close_driver_plugin.cpp)
target_link_libraries(closedriver PRIVATE Qt6::Widgets flasher_warnings)
set_target_properties(closedriver PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/stress-plugins/generic)

add_executable(stress_close EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/stress_close.cpp)
target_link_libraries(stress_close PRIVATE Qt6::Core flasher_warnings)
target_compile_definitions(stress_close PRIVATE
    FLASHER_PROGRAM_PATH="$<TARGET_FILE:firmware-flasher>"
    FAKE_ESPTOOL_PATH="$<TARGET_FILE:fake_esptool>"
    CLOSE_DRIVER_PLUGIN_DIR="${CMAKE_CURRENT_BINARY_DIR}/stress-plugins")
add_dependencies(stress_close firmware-flasher fake_esptool closedriver)
