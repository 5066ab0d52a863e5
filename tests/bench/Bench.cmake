# The benchmarks (scripts/bench.sh runs them and writes docs/benchmarks.md).
#
# velmora_bench is built with everything else so that it keeps compiling, but
# it is no test: its full run takes minutes. The test suite only runs it with
# tiny counts (bench_smoke_60) to keep every section of it working.
velmora_build_dir(60 bench_dir)
add_executable(velmora_bench
  ${CMAKE_CURRENT_LIST_DIR}/BenchMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BenchServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BenchCounters.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/ImportHook.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/MessagePump.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/Narrow.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/ProcessHandles.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/HtmlViewExports.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/LoopbackServer.cpp)
velmora_build_definition(60 bench_def)
target_compile_definitions(velmora_bench PRIVATE ${bench_def} "VELMORA_BENCH_BUILD_TYPE=\"${CMAKE_BUILD_TYPE}\""
  "VELMORA_HTMLVIEW_TEST_ROOT_FROM_BIN=\"${htmlview_test_root}\"")
target_include_directories(velmora_bench PRIVATE
  ${CMAKE_SOURCE_DIR}
  ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/platform/htmlview)
target_link_libraries(velmora_bench PRIVATE velmora_system_60 gtest ws2_32 urlmon psapi)
velmora_set_output_dir(velmora_bench 60)
add_dependencies(velmora_bench htmlview_current_test)
velmora_add_type_library(velmora_bench)
velmora_add_builtin_resources(velmora_bench)

add_test(NAME bench_smoke_60 COMMAND velmora_bench --smoke --out "${bench_dir}/benchmarks-smoke.md"
         WORKING_DIRECTORY "${bench_dir}")
set_tests_properties(bench_smoke_60 PROPERTIES TIMEOUT 600)
