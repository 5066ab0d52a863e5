# Tests of the URL check against a loopback server and the control stand-in's
# res: protocol.
velmora_add_test(url_check_tests ALL_BUILDS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UrlCheckerTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/UrlCheckerTest.rc
  LIBS ws2_32 urlmon)
velmora_test_uses_htmlview(url_check_tests)
