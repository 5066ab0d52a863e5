# Element events and element access, on pages of the control stand-in and
# over doubles.
velmora_add_test(html_events_tests ALL_BUILDS SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/HtmlEventsPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FreedMemoryTrap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HtmlEventsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ElementAccessTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ElementAccessFormTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HtmlEventsDialogTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HtmlEventsControlTest.cpp
)
velmora_test_uses_htmlview(html_events_tests)
foreach(build ${VELMORA_BUILDS})
  target_include_directories(html_events_tests_${build} PRIVATE
    ${CMAKE_SOURCE_DIR}/tests/domadapters ${CMAKE_CURRENT_LIST_DIR})
endforeach()
