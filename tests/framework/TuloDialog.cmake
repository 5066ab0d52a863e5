# The framework dialog on the control and shell stand-ins and pages served on
# 127.0.0.1: opening and modal runs, settings applied to live windows,
# navigation failures and the load cycle (Velmora60); the event hook and
# dragging on every build, whose control tables differ.
set(tulo_dialog_support
  ${CMAKE_CURRENT_LIST_DIR}/DialogTestSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TuloDialogFixture.cpp)

velmora_add_test(tulo_dialog_tests
  SOURCES ${tulo_dialog_support}
          ${CMAKE_CURRENT_LIST_DIR}/TuloDialogOpenTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/TuloDialogNavigationTest.cpp
  LIBS ws2_32 urlmon)
add_dependencies(tulo_dialog_tests_60 htmlview_current_test)

# The window in front after each page: the foreground and the order of
# windows are shared by every program on the test display, so it runs alone.
velmora_add_test(tulo_dialog_front_tests
  SOURCES ${tulo_dialog_support}
          ${CMAKE_CURRENT_LIST_DIR}/TuloDialogFrontTest.cpp
  LIBS ws2_32 urlmon)
add_dependencies(tulo_dialog_front_tests_60 htmlview_current_test)
set_tests_properties(tulo_dialog_front_tests_60 PROPERTIES RUN_SERIAL TRUE)

velmora_add_test(tulo_dialog_events_tests ALL_BUILDS
  SOURCES ${tulo_dialog_support}
          ${CMAKE_CURRENT_LIST_DIR}/TuloDialogEventsTest.cpp
  LIBS ws2_32 urlmon)
velmora_test_uses_htmlview(tulo_dialog_events_tests)

foreach(test tulo_dialog_tests_60 tulo_dialog_front_tests_60 tulo_dialog_events_tests_60 tulo_dialog_events_tests_50s tulo_dialog_events_tests_40s)
  target_include_directories(${test} PRIVATE
    ${CMAKE_CURRENT_LIST_DIR})
endforeach()
