# Table tests of the widget-free core: argument forms, line reading, the output filter, the
# address rule, the wording of results and the temporary copy.
flasher_test(test_tool_arguments core/test_tool_arguments.cpp)
flasher_test(test_filter_output core/test_filter_output.cpp)
flasher_test(test_address_rule core/test_address_rule.cpp)
flasher_test(test_result_wording core/test_result_wording.cpp)
flasher_test(test_line_reader core/test_line_reader.cpp)
flasher_test(test_temp_copy core/test_temp_copy.cpp)
