# The application: start-up over a recording host, the configuration's
# string reading, the built-in default settings and the help command.
velmora_add_test(app_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppTest.cpp ${CMAKE_CURRENT_LIST_DIR}/AppTest.rc)
velmora_add_type_library(app_tests_60)
