# What a job does on Windows alone: the hidden console window, the active code page, the
# built-in copy's attributes, exit statuses, closing during a job, command-line quoting.
flasher_test(test_windows_jobs flasher_test_support windows/test_windows_jobs.cpp jobs/job_bench.h)
