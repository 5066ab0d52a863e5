# The user agent: the properties text over the device profiles, the
# composition rules over controlled system user agents, refusals of control
# characters, and the installed agent as a loopback server sees it.
velmora_add_test(user_agent_tests ALL_BUILDS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UserAgentTest.cpp ${CMAKE_CURRENT_LIST_DIR}/UserAgentTest.rc
  LIBS ws2_32 urlmon)
