# The HTML dialog's host UI handler and control site, the external object,
# the destroy request and the ready-state map; one case creates the view
# through the site on the control stand-in (built beside the test).
velmora_add_test(host_ui_handler_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DialogFixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/HostUiHandlerTest.cpp
          # The strictness of the shared doubles these tests are built on.
          ${CMAKE_SOURCE_DIR}/tests/support/ComDoublesTest.cpp)
add_dependencies(host_ui_handler_tests_60 htmlview_current_test)
target_include_directories(host_ui_handler_tests_60 PRIVATE ${CMAKE_CURRENT_LIST_DIR})
