# Flash and erase jobs run from end to end against the stand-in tool, closing the window, and
# the log pane of a shown window.
flasher_test(test_jobs flasher_test_support jobs/test_jobs.cpp jobs/job_bench.h)
flasher_test(test_window_closing flasher_test_support jobs/test_window_closing.cpp jobs/job_bench.h)
flasher_test(test_log_pane flasher_test_support jobs/test_log_pane.cpp jobs/job_bench.h ui/ui_helpers.h)
