# The control stand-in's cost per page: velmora_loadbench loads pages given
# from memory through the control's test-only load and fits a fixed cost per
# page and a cost per 100 KB. It loads the control by path, so that builds of
# the control from other trees are measured by the same program. Not a test.
# By default it measures the tests' copy of the control (the shipped one has
# no test-only load).
add_executable(velmora_loadbench ${CMAKE_CURRENT_LIST_DIR}/LoadBench.cpp ${CMAKE_SOURCE_DIR}/tests/support/HtmlViewExports.cpp)
target_include_directories(velmora_loadbench PRIVATE ${CMAKE_SOURCE_DIR}/platform/htmlview ${CMAKE_SOURCE_DIR}
  ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(velmora_loadbench PRIVATE "VELMORA_HTMLVIEW_TEST_ROOT_FROM_BIN=\"${htmlview_test_root}\"")
target_link_libraries(velmora_loadbench PRIVATE ole32 oleaut32 user32)
velmora_set_output_dir(velmora_loadbench 60)
add_dependencies(velmora_loadbench htmlview_current_test)
