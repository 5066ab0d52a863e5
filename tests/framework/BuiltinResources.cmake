# The built-in resources: read from the test program's own module (it embeds
# the program's resource script) and loaded as pages in the control stand-in.
velmora_add_test(builtin_resources_tests ALL_BUILDS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/BuiltinResourcesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BuiltinResourcesPagesTest.cpp
  LIBS version wininet urlmon windowscodecs)
velmora_test_uses_htmlview(builtin_resources_tests)
foreach(build ${VELMORA_BUILDS})
  velmora_add_builtin_resources(builtin_resources_tests_${build})
  target_include_directories(builtin_resources_tests_${build} PRIVATE ${CMAKE_SOURCE_DIR}/platform/htmlview)
endforeach()
