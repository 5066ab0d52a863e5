# The Windows CE layer, one library per build: its device profile defaults to
# that build's device. The system's lowest subsystem links it.
file(GLOB wince_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/wince/*.cpp)
foreach(build ${VELMORA_BUILDS})
  add_library(velmora_wince_${build} STATIC ${wince_sources})
  velmora_build_definition(${build} def)
  target_compile_definitions(velmora_wince_${build} PRIVATE ${def})
  target_link_libraries(velmora_wince_${build} PUBLIC velmora_platform)
endforeach()
