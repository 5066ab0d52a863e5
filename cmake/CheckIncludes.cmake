# cmake -DVELMORA_SOURCE_DIR=<tree> -P CheckIncludes.cmake: the include
# structure's check (IncludeLayers.cmake) as a script, for the test command.
if(NOT VELMORA_SOURCE_DIR)
  get_filename_component(VELMORA_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()
include("${CMAKE_CURRENT_LIST_DIR}/IncludeLayers.cmake")
velmora_check_includes("${VELMORA_SOURCE_DIR}")
message(STATUS "Every include of ${VELMORA_SOURCE_DIR} points down")
