# Table tests of the widget-free core: argument forms, line reading, the output filter, the
# address rule, the wording of results, the tool's fatal causes, the image files' guard and the
# temporary copy. They link the core alone.
flasher_test(test_tool_arguments flasher_core core/test_tool_arguments.cpp)
flasher_test(test_filter_output "flasher_core;flasher_test_files" core/test_filter_output.cpp)
flasher_test(test_address_rule flasher_core core/test_address_rule.cpp)
flasher_test(test_result_wording flasher_core core/test_result_wording.cpp)
flasher_test(test_fatal_causes "flasher_core;flasher_test_files" core/test_fatal_causes.cpp)
flasher_test(test_image_files flasher_core core/test_image_files.cpp)
flasher_test(test_line_reader flasher_core core/test_line_reader.cpp)
flasher_test(test_temp_copy flasher_core core/test_temp_copy.cpp)
