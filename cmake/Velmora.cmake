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

function(velmora_set_output_dir target build)
  velmora_build_dir(${build} dir)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${dir}"
    LIBRARY_OUTPUT_DIRECTORY "${dir}")
endfunction()

# velmora_add_test(<name> [ALL_BUILDS] [FRONT] [LAYER <name>] SOURCES ... [LIBS ...])
# One test program per build (only Velmora60 unless ALL_BUILDS), each
# registered with ctest once and run through Wine. It links the library of
# the layer it tests (LAYER: base, bridges, adapters, dhtml, framework or
# system; by default the one its tests/ folder mirrors) and what lies below
# it, nothing above; tests of the platform, the application and end to end
# link the whole system. What its sources include is checked as the layer's
# own (cmake/IncludeLayers.cmake).
#
# FRONT: some of the program's tests need the keyboard focus or the
# foreground, which any other program on the display takes from them when it
# shows a window (under Wine the thread that loses the foreground loses its
# focus too, and a button being pressed lets go). Those tests live in suites
# whose names end in "Front"; the program is then registered twice: its other
# tests in parallel with everything else, and "<target>_front" with only the
# front suites, alone (RUN_SERIAL).
function(velmora_add_test name)
  cmake_parse_arguments(T "ALL_BUILDS;FRONT" "LAYER" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LAYER)
    get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
    if(folder STREQUAL "domadapters")
      set(T_LAYER adapters)
    elseif(folder STREQUAL "base" OR folder STREQUAL "bridges" OR folder STREQUAL "dhtml" OR folder STREQUAL "framework")
      set(T_LAYER ${folder})
    else()
      set(T_LAYER system)
    endif()
  endif()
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
    if(T_LAYER STREQUAL "base" OR T_LAYER STREQUAL "bridges")
      # The same for every build.
      set(layer_library velmora_${T_LAYER})
    else()
      set(layer_library velmora_${T_LAYER}_${build})
    endif()
    target_link_libraries(${target} PRIVATE ${layer_library} velmora_test_support ${T_LIBS})
    velmora_set_output_dir(${target} ${build})
    velmora_build_dir(${build} dir)
    if(T_FRONT)
      add_test(NAME ${target} COMMAND ${target} "--gtest_filter=-*Front.*" WORKING_DIRECTORY "${dir}")
      add_test(NAME ${target}_front COMMAND ${target} "--gtest_filter=*Front.*" WORKING_DIRECTORY "${dir}")
      set_tests_properties(${target}_front PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
    else()
      add_test(NAME ${target} COMMAND ${target} WORKING_DIRECTORY "${dir}")
    endif()
    set_tests_properties(${target} PROPERTIES TIMEOUT 600)
  endforeach()
endfunction()

# velmora_htmlview_test_dir(<build> <out-var>): where the tests' copy of a
# build's control stand-in goes (htmlview.dll with the test exports), under
# the tests' tree. Every test program loads it from there before anything
# else (tests/support/HtmlViewExports.h), so that the program's own loads of
# "htmlview.dll" find it instead of the shipped copy beside the deliverable.
set(VELMORA_HTMLVIEW_TEST_ROOT "${CMAKE_BINARY_DIR}/tests/htmlview-test")
function(velmora_htmlview_test_dir build out)
  set(${out} "${VELMORA_HTMLVIEW_TEST_ROOT}/Velmora${build}" PARENT_SCOPE)
endfunction()

# velmora_test_uses_htmlview(<name>): the test programs of <name> load pages in
# the tests' copy of the control stand-in of their build's table layout,
# which must be built before them.
function(velmora_test_uses_htmlview name)
  foreach(build ${VELMORA_BUILDS})
    if(TARGET ${name}_${build})
      if(build STREQUAL "40s")
        add_dependencies(${name}_${build} htmlview_older_test)
      else()
        add_dependencies(${name}_${build} htmlview_current_test)
      endif()
    endif()
  endforeach()
endfunction()

# velmora_include_root(<out-var> <root> <folder>[=<path>]...): a directory
# under the build tree (include-roots/<root>) holding one link per folder
# named (to <path>, by default to that folder of the source tree) and nothing
# else, to be used as an include directory: "<folder>/<header>" is found for
# the named folders only. Each library's root names its own folder, so that a
# library reaches the folders below it only through the libraries it links,
# and an include that runs upward does not build.
function(velmora_include_root out root)
  set(dir "${CMAKE_BINARY_DIR}/include-roots/${root}")
  file(MAKE_DIRECTORY "${dir}")
  foreach(spec ${ARGN})
    if(spec MATCHES "^([^=]+)=(.+)$")
      set(folder "${CMAKE_MATCH_1}")
      set(path "${CMAKE_MATCH_2}")
    else()
      set(folder "${spec}")
      set(path "${CMAKE_SOURCE_DIR}/${spec}")
    endif()
    file(MAKE_DIRECTORY "${path}")
    file(CREATE_LINK "${path}" "${dir}/${folder}" SYMBOLIC)
  endforeach()
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# velmora_add_subsystem(<name> [BELOW <name>] SOURCES ...): the static library
# velmora_<name>_<build> of each build, made of a subsystem folder's sources
# (the folder is the current list's). It reaches the folder itself and, by
# linking, what lies below it: the subsystem named BELOW, and at the bottom
# the bridges to the class library (bridges/), the platform stand-ins, the
# shared folder base/ and the build's definition.
function(velmora_add_subsystem name)
  cmake_parse_arguments(S "" "BELOW" "SOURCES" ${ARGN})
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  velmora_include_root(root ${folder} ${folder})
  foreach(build ${VELMORA_BUILDS})
    set(target velmora_${name}_${build})
    add_library(${target} STATIC ${S_SOURCES})
    target_include_directories(${target} PUBLIC "${root}")
    if(S_BELOW)
      target_link_libraries(${target} PUBLIC velmora_${S_BELOW}_${build})
    else()
      velmora_build_definition(${build} def)
      target_compile_definitions(${target} PUBLIC ${def})
      target_link_libraries(${target} PUBLIC velmora_bridges velmora_wince_${build})
    endif()
  endforeach()
endfunction()
