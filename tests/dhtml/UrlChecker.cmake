# Tests of the URL check against a loopback server and the control stand-in's
# res: protocol.
velmora_add_test(url_check_tests ALL_BUILDS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UrlCheckerTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/UrlCheckerTest.rc
          ${CMAKE_SOURCE_DIR}/tests/platform/htmlview/LoopbackServer.cpp
  LIBS ws2_32 urlmon)
velmora_test_uses_htmlview(url_check_tests)
foreach(build ${VELMORA_BUILDS})
  target_include_directories(url_check_tests_${build} PRIVATE ${CMAKE_SOURCE_DIR}/tests/platform/htmlview)
endforeach()
