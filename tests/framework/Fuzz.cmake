# Fuzzing of the settings reader, the head search and the HTML view control's
# parsers, style, layout and image decoding (sources in tests/fuzz; the
# control's own sources compiled in):
# a short run with a fixed seed and the regression inputs as a test, and the
# long run's program velmora_fuzz for scripts/fuzz.sh.
set(fuzz_dir ${CMAKE_SOURCE_DIR}/tests/fuzz)
set(htmlview_dir ${CMAKE_SOURCE_DIR}/platform/htmlview)
set(fuzz_engine ${fuzz_dir}/FuzzMutator.cpp ${fuzz_dir}/FuzzRunner.cpp ${fuzz_dir}/FuzzTargets.cpp
  ${fuzz_dir}/HtmlViewTargets.cpp ${htmlview_dir}/HtmlTree.cpp ${htmlview_dir}/Style.cpp ${htmlview_dir}/Layout.cpp
  ${htmlview_dir}/Address.cpp ${htmlview_dir}/Decode.cpp ${htmlview_dir}/ImageDecode.cpp
  ${htmlview_dir}/FormEncode.cpp)
set(fuzz_folder_definition "VELMORA_FUZZ_FOLDER=\"Z:${fuzz_dir}\"")

velmora_add_test(fuzz_tests SOURCES ${fuzz_dir}/FuzzTest.cpp ${fuzz_engine} LIBS gdi32 windowscodecs)
target_include_directories(fuzz_tests_60 PRIVATE ${fuzz_dir} ${htmlview_dir})
target_compile_definitions(fuzz_tests_60 PRIVATE ${fuzz_folder_definition})

add_executable(velmora_fuzz ${fuzz_dir}/FuzzMain.cpp ${fuzz_engine})
velmora_build_definition(60 fuzz_build)
target_compile_definitions(velmora_fuzz PRIVATE ${fuzz_build} ${fuzz_folder_definition})
target_include_directories(velmora_fuzz PRIVATE ${fuzz_dir} ${htmlview_dir} ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}
  ${CMAKE_BINARY_DIR}/tests/support)
add_dependencies(velmora_fuzz velmora_strict_stubs)
target_link_libraries(velmora_fuzz PRIVATE velmora_system_60 gtest gdi32 windowscodecs)
target_link_options(velmora_fuzz PRIVATE -municode)
velmora_set_output_dir(velmora_fuzz 60)
# The guard test runs the long run's program.
add_dependencies(fuzz_tests_60 velmora_fuzz)
