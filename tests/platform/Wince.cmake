# The Windows CE layer: each build's default device profile and the calls
# served from it.
velmora_add_test(wince_tests ALL_BUILDS SOURCES ${CMAKE_CURRENT_LIST_DIR}/WinceTest.cpp)
