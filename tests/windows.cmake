# What a job does on Windows alone: the hidden console window, the active code page, the
# built-in copy's attributes, exit statuses, closing during a job, command-line quoting.
flasher_test(test_windows_jobs flasher_test_support windows/test_windows_jobs.cpp jobs/job_bench.h)
# The system's own file dialog, which keeps nothing in the registry (the other platforms:
# ui/test_nothing_kept.cpp).
flasher_test(test_windows_file_dialog flasher_app windows/test_windows_file_dialog.cpp)
