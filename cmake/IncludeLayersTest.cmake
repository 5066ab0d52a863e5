# cmake -DWORK_DIR=<dir> -P IncludeLayersTest.cmake: the include structure's
# check (IncludeLayers.cmake) against small trees of one include each, made
# under WORK_DIR: what it must refuse and what it must let pass.
include("${CMAKE_CURRENT_LIST_DIR}/IncludeLayers.cmake")
if(NOT WORK_DIR)
  message(FATAL_ERROR "WORK_DIR is not set")
endif()

# One row a case: the including file | the include as written | refused (1) or not (0).
set(rows
  "dhtml/A.cpp|\"framework/B.h\"|1"
  "framework/A.cpp|\"dhtml/B.h\"|0"
  "framework/A.cpp|\"../dhtml/B.h\"|1"
  "tests/framework/T.cpp|\"../support/Helper.h\"|1"
  "base/A.h|<afx.h>|1"
  "base/A.h|\"base/B.h\"|0"
  "platform/mfc/A.cpp|\"base/B.h\"|0"
  "platform/htmlview/A.cpp|\"bridges/B.h\"|1"
  "bridges/A.cpp|<afx.h>|0"
  "bridges/A.cpp|\"domadapters/B.h\"|1"
  "domadapters/A.cpp|\"bridges/B.h\"|0"
  "tests/dhtml/T.cpp|\"framework/B.h\"|1"
  "tests/framework/T.cpp|\"tests/domadapters/Double.h\"|0"
  "tests/domadapters/T.cpp|\"tests/framework/Double.h\"|1"
  "tests/base/T.cpp|\"TestSupport.h\"|1"
  "tests/platform/T.cpp|\"TestSupport.h\"|0"
  "tests/e2e/T.cpp|\"app/B.h\"|0"
  "app/A.cpp|\"resources/resource.h\"|0"
  "dhtml/A.cpp|\"resources/resource.h\"|1"
)

set(failures "")
set(index 0)
foreach(row ${rows})
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 file)
  list(GET fields 1 written)
  list(GET fields 2 refused)
  set(tree "${WORK_DIR}/case${index}")
  file(REMOVE_RECURSE "${tree}")
  # The headers known by name alone, as in the real tree.
  file(WRITE "${tree}/platform/mfc/afx.h" "#pragma once\n")
  file(WRITE "${tree}/tests/support/TestSupport.h" "#pragma once\n")
  file(WRITE "${tree}/${file}" "// case ${index}\n#include ${written}\n")
  velmora_find_include_faults("${tree}" faults)
  list(LENGTH faults count)
  if(refused AND NOT count EQUAL 1)
    list(APPEND failures "row ${index} (${file} including ${written}): refused ${count} include(s), expected 1")
  elseif(NOT refused AND NOT count EQUAL 0)
    list(APPEND failures "row ${index} (${file} including ${written}): refused what must pass: ${faults}")
  elseif(refused)
    string(FIND "${faults}" "${file}: #include ${written}" named)
    if(named EQUAL -1)
      list(APPEND failures "row ${index}: the message does not name the file and its include: ${faults}")
    endif()
  endif()
  math(EXPR index "${index} + 1")
endforeach()

if(failures)
  string(REPLACE ";" "\n  " listed "${failures}")
  message(FATAL_ERROR "The include check failed:\n  ${listed}")
endif()
message(STATUS "The include check: ${index} cases as expected")
