# The HTML dialog on the control and shell stand-ins: view creation, the
# navigation hooks on loopback and resource pages, notifications, input
# panel and layout. The loader test runs alone: it needs a process in which no
# view was created before.
velmora_add_test(dhtml_dialog_tests ALL_BUILDS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DialogFixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DHtmlDialogViewTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DHtmlDialogNavigationTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DHtmlDialogNotifyTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DHtmlDialogLayoutTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DHtmlDialogTest.rc
  LIBS ws2_32 urlmon)
velmora_test_uses_htmlview(dhtml_dialog_tests)

velmora_add_test(dhtml_view_loader_tests ALL_BUILDS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DialogFixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DHtmlDialogLoaderTest.cpp)
velmora_test_uses_htmlview(dhtml_view_loader_tests)

foreach(build ${VELMORA_BUILDS})
  foreach(test dhtml_dialog_tests dhtml_view_loader_tests)
    target_include_directories(${test}_${build} PRIVATE
      ${CMAKE_CURRENT_LIST_DIR}
      ${CMAKE_SOURCE_DIR}/platform/htmlview)
  endforeach()
endforeach()

# The layout tests move the keyboard focus and the input panel, which are
# shared by every program on the one test display: run them alone.
foreach(build ${VELMORA_BUILDS})
  set_tests_properties(dhtml_dialog_tests_${build} PROPERTIES RUN_SERIAL TRUE)
endforeach()
