# End-to-end tests: the three programs run as their own processes under
# Wine against pages served on 127.0.0.1 by a server that each test starts.
#
# The tests run their own copy of each program, Velmora<build>_e2e.exe: the
# deliverable's code (velmora_add_program, app/) with the tests' agent
# (agent/TestAgent.cpp) added. The copies are built here, under the tests'
# tree, never into the deliverables' folders; a test run lays one out under
# the deliverable's own file name beside that build's DLLs.
#
# The programs are pointed at the pages through their own configuration: a
# satellite resource library beside a private copy of the program. Its
# template (e2e_satellite.dll) is the program's built-in resources, whose
# pages the satellite must carry too (res:// addresses name the resource
# module), with a string table that the tests rewrite.
set(e2e_rc_source "${CMAKE_SOURCE_DIR}/resources/Velmora.rc")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${e2e_rc_source}")
file(READ "${e2e_rc_source}" e2e_rc)
string(REGEX REPLACE "STRINGTABLE[ \t\r]*\nBEGIN[ \t\r]*\n([ \t][^\n]*\n)*END[ \t\r]*\n" "" e2e_rc_pages "${e2e_rc}")
if(e2e_rc_pages STREQUAL e2e_rc)
  message(FATAL_ERROR "resources/Velmora.rc: no string table found for the satellite template")
endif()
set(e2e_rc_pages "${e2e_rc_pages}
// The satellite's own entries (rewritten by the tests).
STRINGTABLE
BEGIN
    132 \"about:blank\\0\"
    133 \"Velmora TV\\0\"
END
")
file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/SatelliteTemplate.rc" CONTENT "${e2e_rc_pages}" @ONLY)

# A resource-only library: no code, no entry point.
add_library(e2e_satellite SHARED "${CMAKE_CURRENT_BINARY_DIR}/SatelliteTemplate.rc")
set_target_properties(e2e_satellite PROPERTIES PREFIX "" OUTPUT_NAME e2e_satellite LINKER_LANGUAGE C)
target_include_directories(e2e_satellite PRIVATE "${CMAKE_SOURCE_DIR}/resources")
target_link_options(e2e_satellite PRIVATE -nostdlib -nostartfiles -Wl,--entry=0)
file(GLOB e2e_rc_inputs CONFIGURE_DEPENDS
  "${CMAKE_SOURCE_DIR}/resources/Velmora.ico" "${CMAKE_SOURCE_DIR}/resources/pages/*"
  "${CMAKE_SOURCE_DIR}/resources/images/*.gif")
set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/SatelliteTemplate.rc" PROPERTIES OBJECT_DEPENDS "${e2e_rc_inputs}")
velmora_set_output_dir(e2e_satellite 60)

set(e2e_program_dir "${CMAKE_CURRENT_BINARY_DIR}/programs")
foreach(build ${VELMORA_BUILDS})
  velmora_add_program(Velmora${build}_e2e ${build} SOURCES ${CMAKE_CURRENT_LIST_DIR}/agent/TestAgent.cpp)
  set_target_properties(Velmora${build}_e2e PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${e2e_program_dir}")
endforeach()

velmora_add_test(e2e_tests FRONT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/E2ETest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/NestedRunE2ETest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/OriginE2ETest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/HttpsE2ETest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/InputE2ETest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AwkwardPagesE2ETest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/E2ESupport.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ProgramRun.cpp
          ${CMAKE_CURRENT_LIST_DIR}/TlsRelay.cpp
  LIBS ws2_32 crypt32)
target_include_directories(e2e_tests_60 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/agent)
# The test program finds the copies relative to its own folder.
velmora_build_dir(60 e2e_test_dir)
file(RELATIVE_PATH e2e_program_path "${e2e_test_dir}" "${e2e_program_dir}")
target_compile_definitions(e2e_tests_60 PRIVATE "VELMORA_E2E_PROGRAM_DIR=\"${e2e_program_path}\"")
# Every build's aygshell.dll is taken from its deliverable's folder, its
# htmlview.dll from the tests' copies (the agent uses their test exports), and
# the deliverables themselves are checked for the agent and the exports.
add_dependencies(e2e_tests_60 Velmora60 Velmora50s Velmora40s Velmora60_e2e Velmora50s_e2e Velmora40s_e2e
  e2e_satellite htmlview_current_test htmlview_older_test)

# HTTPS: a TLS front (a Unix program that the tests start through Wine) and
# openssl for its certificates, both from the host. Debian's own python3 is
# preferred: it needs nothing beyond its standard library.
find_program(VELMORA_TLS_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(VELMORA_TLS_PYTHON NAMES python3)
find_program(VELMORA_TLS_OPENSSL NAMES openssl)
if(NOT VELMORA_TLS_PYTHON OR NOT VELMORA_TLS_OPENSSL)
  message(WARNING "python3 or openssl not found: the HTTPS end-to-end tests will fail (scripts/setup.sh installs both)")
endif()
target_compile_definitions(e2e_tests_60 PRIVATE
  VELMORA_TLS_PYTHON="${VELMORA_TLS_PYTHON}"
  VELMORA_TLS_OPENSSL="${VELMORA_TLS_OPENSSL}"
  VELMORA_TLS_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/tls_relay.py"
  VELMORA_SAMPLE_SERVER="${CMAKE_SOURCE_DIR}/sample/server.py")
