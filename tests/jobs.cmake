# The bounded link to the UI thread, and a tool started by a job ends with the program that
# started it. They link the running job's library alone.
flasher_test(test_ui_link flasher_jobs jobs/test_ui_link.cpp)
flasher_test(test_tool_lifetime flasher_jobs jobs/test_tool_lifetime.cpp)
# Flash and erase jobs run from end to end against the stand-in tool, closing the window, and
# the log pane of a shown window.
flasher_test(test_jobs flasher_test_support jobs/test_jobs.cpp jobs/job_bench.h)
flasher_test(test_window_closing flasher_test_support jobs/test_window_closing.cpp jobs/job_bench.h)
flasher_test(test_log_pane flasher_test_support jobs/test_log_pane.cpp jobs/job_bench.h ui/ui_helpers.h)
# The built program ended by signals and close requests, driven by the closedriver plugin
# (stress/close_driver_plugin.cpp), which is built for it. Linux: signals, FIFOs and /proc.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    flasher_test(test_program_ending flasher_test_support jobs/test_program_ending.cpp
                 jobs/job_bench.h)
    target_compile_definitions(test_program_ending PRIVATE
        FLASHER_PROGRAM_PATH="$<TARGET_FILE:firmware-flasher>"
        CLOSE_DRIVER_PLUGIN_DIR="$<TARGET_FILE_DIR:closedriver>/..")
    add_dependencies(test_program_ending firmware-flasher closedriver)
endif()
# A job whose worker thread cannot be started.
flasher_test(test_worker_start flasher_test_support jobs/test_worker_start.cpp jobs/job_bench.h)
# Flash and erase jobs through the real esptool (the bundled v5.3.1 and v4.12.0), run by the
# program's launcher against a simulated chip on a TCP port (sim_chip/sim_chip.py). Linux:
# the sh launcher and /usr/bin/python3.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # Where the simulator, the launcher and the two vendored esptools are (bench/ uses it too).
    add_library(flasher_sim_chip INTERFACE)
    target_compile_definitions(flasher_sim_chip INTERFACE
        SIM_CHIP_PATH="${CMAKE_CURRENT_SOURCE_DIR}/sim_chip/sim_chip.py"
        LAUNCHER_PATH="${PROJECT_SOURCE_DIR}/resources/esptool.exe"
        ESPTOOL_V5_DIR="${PROJECT_SOURCE_DIR}/third_party/esptool"
        ESPTOOL_V4_DIR="${PROJECT_SOURCE_DIR}/third_party/esptool-4.12.0")
    flasher_test(test_real_esptool flasher_test_support jobs/test_real_esptool.cpp
                 jobs/sim_chip.h jobs/job_bench.h)
    target_link_libraries(test_real_esptool PRIVATE flasher_sim_chip)
endif()
