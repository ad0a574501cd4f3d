# kervia_gui_tests(NAME...): one test program per NAME.cpp of the calling
# folder, each with its own QApplication (tests/gui_test_main.cpp), run by ctest.
function(kervia_gui_tests)
  foreach(_name ${ARGN})
    add_executable(${_name} ${_name}.cpp ${CMAKE_SOURCE_DIR}/tests/gui_test_main.cpp)
    target_link_libraries(${_name} PRIVATE kervia_gui Qt6::Test GTest::gtest GTest::gmock)
    target_compile_definitions(${_name} PRIVATE KERVIA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    target_include_directories(${_name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    add_test(NAME ${_name} COMMAND ${_name})
    set_tests_properties(${_name} PROPERTIES TIMEOUT 300 LABELS gui)
  endforeach()
endfunction()
