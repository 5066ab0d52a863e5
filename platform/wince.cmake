# The Windows CE layer is compiled into each build's system library: its
# device profile defaults to that build's device.
file(GLOB wince_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/wince/*.cpp)
velmora_add_system_sources(${wince_sources})
