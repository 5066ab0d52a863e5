# The end-to-end tests of page settings, in the e2e test program (declared in
# E2E.cmake, which this folder's list includes first).
target_sources(e2e_tests_60 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SettingsE2ETest.cpp)
