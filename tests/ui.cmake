flasher_test(test_startup ui/test_startup.cpp)
