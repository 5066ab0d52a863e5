# The window-type rules, the window object and the script bridge.
#
# tulo_window_tests: the rules on real windows and on the pending record,
# the window object's COM behaviour and its late-bound calls by name (served
# from the program's own type library).
velmora_add_test(tulo_window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TuloWindowTestSupport.cpp
          ${CMAKE_CURRENT_LIST_DIR}/WindowAttributesSupport.cpp
          ${CMAKE_CURRENT_LIST_DIR}/TuloWindowTypesTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/TuloWindowObjectTest.cpp)
velmora_add_type_library(tulo_window_tests_60)

# tulo_script_tests: the script bridge and the bootstrap script on pages of
# the control stand-in, and the window object called by the pages' scripts.
velmora_add_test(tulo_script_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TuloWindowTestSupport.cpp
          ${CMAKE_CURRENT_LIST_DIR}/TuloScriptBridgeTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/TuloWindowScriptTest.cpp)
# Velmora60 only: its control stand-in is the current layout.
add_dependencies(tulo_script_tests_60 htmlview_current_test)
velmora_add_type_library(tulo_script_tests_60)

# tulo_window_dialog_tests: the window object in a running framework dialog
# on pages served on 127.0.0.1 (the framework dialog tests' fixture).
velmora_add_test(tulo_window_dialog_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DialogTestSupport.cpp
          ${CMAKE_CURRENT_LIST_DIR}/TuloDialogFixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/TuloWindowDialogTest.cpp
  LIBS ws2_32 urlmon)
add_dependencies(tulo_window_dialog_tests_60 htmlview_current_test)
velmora_add_type_library(tulo_window_dialog_tests_60)
target_include_directories(tulo_window_dialog_tests_60 PRIVATE
  ${CMAKE_CURRENT_LIST_DIR})
