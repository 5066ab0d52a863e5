# The device shell library stand-in (aygshell.dll): one copy beside each
# deliverable. Its header is reachable as <aygshell.h> from everything that
# uses the class library; the loader that reaches the DLL is compiled into the
# class library (platform/mfc/AygshellImports.cpp).
target_include_directories(velmora_platform PUBLIC ${CMAKE_CURRENT_LIST_DIR}/aygshell)

file(GLOB aygshell_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/aygshell/*.cpp)
if(aygshell_sources)
  foreach(build ${VELMORA_BUILDS})
    set(target aygshell_${build})
    add_library(${target} SHARED ${aygshell_sources} ${CMAKE_CURRENT_LIST_DIR}/aygshell/aygshell.def)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME aygshell PREFIX "")
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/aygshell)
    target_link_libraries(${target} PRIVATE user32 kernel32)
    velmora_set_output_dir(${target} ${build})
  endforeach()

  # Every program and test of a build finds the library beside it: each
  # build's system library waits for its copy (the targets exist only once
  # the top-level list has run).
  function(aygshell_add_build_dependencies)
    foreach(build ${VELMORA_BUILDS})
      if(TARGET velmora_system_${build})
        add_dependencies(velmora_system_${build} aygshell_${build})
      endif()
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL aygshell_add_build_dependencies)
endif()
