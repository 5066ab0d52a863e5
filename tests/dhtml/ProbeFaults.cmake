# The URL check of a dialog against a loopback server that misbehaves.
velmora_add_test(probe_fault_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DialogFixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ProbeFaultsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/MisbehavingServer.cpp
  LIBS ws2_32 urlmon)
add_dependencies(probe_fault_tests_60 htmlview_current_test)
target_include_directories(probe_fault_tests_60 PRIVATE
  ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/platform/htmlview)
# Under Wine several test programs, this one among them every time, have hung
# together when it ran beside them (its servers send endless bodies and
# megabytes of headers through the network library that every program of the
# one Wine prefix shares): it runs alone.
set_tests_properties(probe_fault_tests_60 PROPERTIES RUN_SERIAL TRUE)
