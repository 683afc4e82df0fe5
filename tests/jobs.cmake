# Flash and erase jobs run from end to end against the stand-in tool, and closing the window.
flasher_test(test_jobs jobs/test_jobs.cpp jobs/job_bench.h)
flasher_test(test_window_closing jobs/test_window_closing.cpp jobs/job_bench.h)
