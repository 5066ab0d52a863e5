# The host object, the host dialog and the splash (Velmora60).
#
# tulo_host_tests: the host and its UI settings as COM objects, directly and
# by their script names, the user-agent property, and run with its refusals
# and its modal host dialogs on pages served on 127.0.0.1.
#
# host_dialog_tests: the host dialog on the control stand-in (splash,
# window.tulo, the connection-error page, nested runs, closing) and the
# splash's own rules, with the built-in pages of the program.
set(host_test_support
  ${CMAKE_CURRENT_LIST_DIR}/DialogTestSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HostTestSupport.cpp)

velmora_add_test(tulo_host_tests
  SOURCES ${host_test_support}
          ${CMAKE_CURRENT_LIST_DIR}/TuloHostTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/TuloHostRunTest.cpp
  LIBS ws2_32 urlmon)

velmora_add_test(host_dialog_tests FRONT
  SOURCES ${host_test_support}
          ${CMAKE_CURRENT_LIST_DIR}/HostDialogTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/HostDialogErrorPageTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/HostDialogNestedRunTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/SplashTest.cpp
  LIBS ws2_32 urlmon)

foreach(test tulo_host_tests_60 host_dialog_tests_60)
  add_dependencies(${test} htmlview_current_test)
  velmora_add_type_library(${test})
  velmora_add_builtin_resources(${test})
  target_include_directories(${test} PRIVATE
    ${CMAKE_CURRENT_LIST_DIR})
endforeach()
