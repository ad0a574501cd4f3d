# kervia_gui_tests(): one test program per *_test.cpp of the calling folder,
# each with its own QApplication (tests/gui_test_main.cpp), run by ctest.
function(kervia_gui_tests)
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(_src ${_tests})
    get_filename_component(_name ${_src} NAME_WE)
    add_executable(${_name} ${_src} ${CMAKE_SOURCE_DIR}/tests/gui_test_main.cpp)
    target_link_libraries(${_name} PRIVATE kervia_gui Qt6::Test GTest::gtest GTest::gmock)
    target_compile_definitions(${_name} PRIVATE KERVIA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    target_include_directories(${_name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    add_test(NAME ${_name} COMMAND ${_name})
    set_tests_properties(${_name} PROPERTIES TIMEOUT 300 LABELS gui)
  endforeach()
endfunction()
