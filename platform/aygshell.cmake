# The device shell library stand-in (aygshell.dll), built once and placed
# beside each deliverable (bin/Velmora60, bin/Velmora50s, bin/Velmora40s).
# Its header is reachable as <aygshell.h> from everything that uses the class
# library; the loader that reaches the DLL is compiled into the class library
# (platform/mfc/AygshellImports.cpp).
target_include_directories(velmora_platform PUBLIC ${CMAKE_CURRENT_LIST_DIR}/aygshell)

add_library(aygshell SHARED
  ${CMAKE_CURRENT_LIST_DIR}/aygshell/AygShell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/aygshell/aygshell.def)
set_target_properties(aygshell PROPERTIES OUTPUT_NAME aygshell PREFIX "")
target_include_directories(aygshell PRIVATE ${CMAKE_CURRENT_LIST_DIR}/aygshell)
target_link_libraries(aygshell PRIVATE user32 kernel32)
velmora_set_output_dir(aygshell 60)
foreach(build 50s 40s)
  velmora_build_dir(${build} aygshell_copy_dir)
  add_custom_command(TARGET aygshell POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "${aygshell_copy_dir}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:aygshell>" "${aygshell_copy_dir}/aygshell.dll")
endforeach()

# Every program and test of every build finds the library beside it: each
# build's system library waits for it (those targets exist only once the
# top-level list has run).
function(aygshell_add_build_dependencies)
  foreach(build ${VELMORA_BUILDS})
    if(TARGET velmora_system_${build})
      add_dependencies(velmora_system_${build} aygshell)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL aygshell_add_build_dependencies)
