# qx_glob_sources(<out-var> <dir>...): every .cpp and .h directly in the folders.
function(qx_glob_sources out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# qx_add_test_folder(<dir> LIBS <lib>...): one GoogleTest executable per
# *_test.cpp in the folder, each discovered by CTest test by test.
function(qx_add_test_folder dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  foreach(src IN LISTS tests)
    get_filename_component(name "${src}" NAME_WE)
    add_executable(${name} "${src}")
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()

# qx_add_sample_render_tests(<prefix> <library> <dir> <format>): for a grey
# and an RGB sample image written by <format>sample (kv2 or kv3; for kv3 a
# grey mosaic with an embedded KV2 tile too), the stand-in map host renders
# the whole image at levels -2 to 2 (its answers on size, levels and
# georeferencing checked) and the sample tool checks each bitmap; all in
# <dir>.
function(qx_add_sample_render_tests prefix library dir format)
  set(tool ${format}sample)
  set(answers "size 256 x 192, 3 levels[\r\n]+georeferenced: resolution 0.5 -?0.5, origin 1000.5 2000.25, rotation 0 0[\r\n]+wrote ")
  set(kinds grey rgb)
  if(format STREQUAL "kv3")
    list(APPEND kinds mosaic)
  endif()
  foreach(kind IN LISTS kinds)
    set(image sample-${kind}.${format})
    add_test(NAME ${prefix}_${tool}_write_${kind} COMMAND ${tool} write ${image} ${kind}
             WORKING_DIRECTORY ${dir})
    set_tests_properties(${prefix}_${tool}_write_${kind} PROPERTIES TIMEOUT 300
                         FIXTURES_SETUP ${prefix}_${format}_sample_${kind})
    foreach(level -2 -1 0 1 2)
      set(render ${prefix}_maphost_render_${format}_${kind}_${level})
      add_test(NAME ${render}
               COMMAND maphost render ${library} ${image} 128 96 256 192 ${level}
                       render-${format}-${kind}-${level}.bmp
               WORKING_DIRECTORY ${dir})
      set_tests_properties(${render} PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED ${prefix}_${format}_sample_${kind}
                           FIXTURES_SETUP ${render} PASS_REGULAR_EXPRESSION "${answers}")
      add_test(NAME ${prefix}_${tool}_check_${kind}_${level}
               COMMAND ${tool} check render-${format}-${kind}-${level}.bmp ${kind} 256 192 ${level}
               WORKING_DIRECTORY ${dir})
      set_tests_properties(${prefix}_${tool}_check_${kind}_${level} PROPERTIES TIMEOUT 300
                           FIXTURES_REQUIRED ${render})
    endforeach()
  endforeach()
endfunction()
