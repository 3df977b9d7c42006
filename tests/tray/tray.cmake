# The tray's tests: the label rule alone, and the real program under Xvfb with a private
# session bus, each scenario in a process of its own. Included from src/gui.cmake, after the
# `talvora` executable and the `talvora_tray` library.

add_executable(tray_tests ${CMAKE_SOURCE_DIR}/tests/tray/tray_labels_test.cpp)
target_link_libraries(tray_tests PRIVATE talvora_tray GTest::gtest_main)
talvora_warnings(tray_tests)
include(GoogleTest)
gtest_discover_tests(tray_tests DISCOVERY_TIMEOUT 60 TEST_PREFIX "tray_tests.")

# Each scenario on its own X display and session bus, like the program's other tests under Xvfb.
foreach(scenario panel-item panel-locale panel-hostile panel-restart no-tray no-tray-locale
                 xembed)
  add_test(NAME tray.${scenario}
           COMMAND ${CMAKE_SOURCE_DIR}/tests/gui/run_under_xvfb.sh
                   ${CMAKE_SOURCE_DIR}/tests/tray/tray_test.py ${scenario})
  set_tests_properties(tray.${scenario} PROPERTIES
    TIMEOUT 90
    RESOURCE_LOCK talvora_gui
    ENVIRONMENT "TALVORA_BIN=$<TARGET_FILE:talvora>;TALVORA_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output")
endforeach()
