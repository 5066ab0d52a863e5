# Helpers shared by every CMakeLists of the project.
#
# The three deliverables differ only in their build-time platform constants
# (base/TargetPlatform.h), chosen by one compile definition. Code that depends
# on them is compiled once per build; its tests run for every build.

set(VELMORA_BUILDS 60 50s 40s)

# velmora_build_definition(<build> <out-var>): the compile definition of a build.
function(velmora_build_definition build out)
  string(TOUPPER "${build}" upper)
  set(${out} "VELMORA_TARGET_${upper}=1" PARENT_SCOPE)
endfunction()

# velmora_build_dir(<build> <out-var>): where a build's programs and DLLs go.
function(velmora_build_dir build out)
  set(${out} "${CMAKE_BINARY_DIR}/bin/Velmora${build}" PARENT_SCOPE)
endfunction()

# System sources are gathered from each subsystem folder into one library per
# build (velmora_system_<build>).
function(velmora_add_system_sources)
  foreach(src ${ARGN})
    get_filename_component(abs "${src}" ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY VELMORA_SYSTEM_SOURCES "${abs}")
  endforeach()
endfunction()

function(velmora_set_output_dir target build)
  velmora_build_dir(${build} dir)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${dir}"
    LIBRARY_OUTPUT_DIRECTORY "${dir}")
endfunction()

# velmora_add_test(<name> [ALL_BUILDS] SOURCES ... [LIBS ...])
# One test program per build (only Velmora60 unless ALL_BUILDS), each
# registered with ctest once and run through Wine.
function(velmora_add_test name)
  cmake_parse_arguments(T "ALL_BUILDS" "" "SOURCES;LIBS" ${ARGN})
  if(T_ALL_BUILDS)
    set(builds ${VELMORA_BUILDS})
  else()
    set(builds 60)
  endif()
  foreach(build ${builds})
    set(target "${name}_${build}")
    add_executable(${target} ${T_SOURCES})
    velmora_build_definition(${build} def)
    target_compile_definitions(${target} PRIVATE ${def})
    target_link_libraries(${target} PRIVATE velmora_system_${build} velmora_test_support ${T_LIBS})
    velmora_set_output_dir(${target} ${build})
    velmora_build_dir(${build} dir)
    add_test(NAME ${target} COMMAND ${target} WORKING_DIRECTORY "${dir}")
    set_tests_properties(${target} PROPERTIES TIMEOUT 600)
  endforeach()
endfunction()

# velmora_test_uses_htmlview(<name>): the test programs of <name> load pages in
# the control stand-in of their build's table layout, which must be built
# beside them.
function(velmora_test_uses_htmlview name)
  foreach(build ${VELMORA_BUILDS})
    if(build STREQUAL "40s")
      add_dependencies(${name}_${build} htmlview_older)
    else()
      add_dependencies(${name}_${build} htmlview_current)
    endif()
  endforeach()
endfunction()

# velmora_include_root(<out-var> <folder>...): a directory under the build
# tree holding one link per named source folder (and nothing else), to be
# used as an include directory: "<folder>/<header>" is found for the named
# folders only, so that a library cannot include a folder above it.
function(velmora_include_root out)
  string(JOIN "-" name ${ARGN})
  set(root "${CMAKE_BINARY_DIR}/include-roots/${name}")
  file(MAKE_DIRECTORY "${root}")
  foreach(folder ${ARGN})
    file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
  endforeach()
  set(${out} "${root}" PARENT_SCOPE)
endfunction()
