# The program's type library: what it describes, read back through the type
# information; late-bound calls by name through the objects' IDispatch and
# through a script; the loader's failures. The library is the same in every
# build.
velmora_add_test(type_library_tests ALL_BUILDS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TypeLibraryTest.cpp ${CMAKE_CURRENT_LIST_DIR}/TypeLibraryDispatchTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/TypeLibrarySettingsDispatchTest.cpp)
foreach(build ${VELMORA_BUILDS})
  velmora_add_type_library(type_library_tests_${build})
endforeach()
