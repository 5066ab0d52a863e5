# The shell library stand-in, reached through the class library's loader.
velmora_add_test(aygshell_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/AygshellTest.cpp)
