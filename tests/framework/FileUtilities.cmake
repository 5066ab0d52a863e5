# The file and process utilities, on real files in a folder of each test's
# own, with a small helper program that the launch tests start.
add_executable(FileUtilitiesHelper ${CMAKE_CURRENT_LIST_DIR}/FileUtilitiesHelper.cpp)
target_link_libraries(FileUtilitiesHelper PRIVATE shell32)
velmora_set_output_dir(FileUtilitiesHelper 60)

velmora_add_test(file_utilities_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/FileUtilitiesTest.cpp)
add_dependencies(file_utilities_tests_60 FileUtilitiesHelper)
