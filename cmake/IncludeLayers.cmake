# The include structure: every arrow points down. The layers, lowest first:
#   base        Win32 and COM only (base/)
#   platform    the stand-ins (platform/) and what every test shares (tests/support/)
#   bridges     the system's bridges to the class library (bridges/)
#   domadapters, dhtml, framework (with the type library's declarations under
#   resources/), app
# A source includes headers of its own layer and of the layers below it,
# never above; the tests of a layer (tests/<layer>/) likewise, while the
# other tests (end to end, the application's, benchmarks, fuzzing) see
# everything. An include relative to the including file ("../...") is
# refused everywhere: it bypasses the include roots that keep each library
# to what lies below it.
#
# The include roots refuse most upward includes when compiling; this check
# also covers what a root cannot tell: the stand-ins' own headers named in
# angle brackets (<afx.h> in base/), a test that reaches past its layer, and
# relative paths. It runs when the build is configured and as the test
# "include_structure".

set(VELMORA_INCLUDE_LAYERS base platform bridges domadapters dhtml framework app)

# velmora_layer_rank(<layer> <out-var>): the layer's place, lowest 0; -1 for
# a folder that is no layer.
function(velmora_layer_rank layer out)
  list(FIND VELMORA_INCLUDE_LAYERS "${layer}" rank)
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

# The layer a folder path (relative to the source tree: "dhtml/x.h",
# "tests/dhtml/y.cpp", "resources/OrviView.h") belongs to, or "" when none.
function(velmora_layer_of path out)
  string(REPLACE "/" ";" parts "${path}")
  list(GET parts 0 top)
  set(layer "")
  if(top STREQUAL "tests")
    list(LENGTH parts count)
    if(count GREATER 2)
      list(GET parts 1 second)
      list(FIND VELMORA_INCLUDE_LAYERS "${second}" found)
      if(found GREATER -1)
        set(layer "${second}")
      elseif(second STREQUAL "support")
        set(layer platform)
      else()
        set(layer app)
      endif()
    else()
      set(layer app)
    endif()
  elseif(top STREQUAL "resources")
    set(layer framework)
  else()
    list(FIND VELMORA_INCLUDE_LAYERS "${top}" found)
    if(found GREATER -1)
      set(layer "${top}")
    endif()
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# velmora_find_include_faults(<source-dir> <out-var>): one message per
# refused include of the tree's sources, empty when every arrow points down.
# (A message holds no ";": it is one item of a list.)
function(velmora_find_include_faults source_dir out)
  # Headers known by their name alone belong to the layer of their folder:
  # the stand-ins' (<afx.h>, "wince.h") and what the tests share
  # ("TestSupport.h").
  set(named_headers "")
  set(named_layers "")
  foreach(folder platform/mfc platform/atl platform/wince platform/aygshell tests/support)
    file(GLOB headers RELATIVE "${source_dir}/${folder}" "${source_dir}/${folder}/*.h")
    foreach(header ${headers})
      list(APPEND named_headers "${header}")
    endforeach()
  endforeach()

  set(roots base platform bridges domadapters dhtml framework app resources tests)
  set(globs "")
  foreach(root ${roots})
    foreach(extension h hpp cpp c rc idl)
      list(APPEND globs "${source_dir}/${root}/*.${extension}")
    endforeach()
  endforeach()
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${source_dir}" ${globs})
  list(SORT files)

  set(faults "")
  set(order "")
  string(REPLACE ";" " < " order "${VELMORA_INCLUDE_LAYERS}")
  foreach(file ${files})
    velmora_layer_of("${file}" layer)
    if(layer STREQUAL "")
      continue()
    endif()
    velmora_layer_rank(${layer} rank)
    file(STRINGS "${source_dir}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${lines})
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)([>\"])")
        continue()
      endif()
      set(included "${CMAKE_MATCH_2}")
      set(written "${CMAKE_MATCH_1}${CMAKE_MATCH_2}${CMAKE_MATCH_3}")
      if(included MATCHES "(^|/)\\.\\.?/")
        list(APPEND faults "${file}: #include ${written}: a path relative to the including file bypasses the include roots (name the header from its folder, \"<folder>/<header>\")")
        continue()
      endif()
      set(target_layer "")
      if(included MATCHES "/")
        velmora_layer_of("${included}" target_layer)
      else()
        list(FIND named_headers "${included}" named)
        if(named GREATER -1)
          set(target_layer platform)
        endif()
      endif()
      if(target_layer STREQUAL "")
        continue()
      endif()
      velmora_layer_rank(${target_layer} target_rank)
      if(target_rank GREATER rank)
        list(APPEND faults "${file}: #include ${written} runs upward, from ${layer} to ${target_layer} (every include points down: ${order})")
      endif()
    endforeach()
  endforeach()
  set(${out} "${faults}" PARENT_SCOPE)
endfunction()

# velmora_check_includes(<source-dir>): stops with every refused include.
function(velmora_check_includes source_dir)
  velmora_find_include_faults("${source_dir}" faults)
  if(faults)
    list(LENGTH faults count)
    string(REPLACE ";" "\n  " listed "${faults}")
    message(FATAL_ERROR "The include structure refuses ${count} include(s):\n  ${listed}")
  endif()
endfunction()
