# The tray's tests: the label rule alone, and the real program under Xvfb with a private
# session bus, each scenario in a process of its own. Included from src/gui.cmake, after the
# `talvora` executable and the `talvora_tray` library.

add_executable(tray_tests ${CMAKE_SOURCE_DIR}/tests/tray/tray_labels_test.cpp)
target_link_libraries(tray_tests PRIVATE talvora_tray GTest::gtest_main)
talvora_warnings(tray_tests)
include(GoogleTest)
gtest_discover_tests(tray_tests DISCOVERY_TIMEOUT 60 TEST_PREFIX "tray_tests.")

# The scenarios need Debian's python3 (python3-gi is installed for it, not for other pythons
# that may come first on PATH).
find_program(TALVORA_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(TALVORA_XVFB_RUN xvfb-run)
find_program(TALVORA_DBUS_RUN_SESSION dbus-run-session)
if(TALVORA_SYSTEM_PYTHON AND TALVORA_XVFB_RUN AND TALVORA_DBUS_RUN_SESSION)
  foreach(scenario panel-item panel-locale panel-hostile panel-restart no-tray no-tray-locale
                   xembed)
    add_test(NAME tray.${scenario}
             COMMAND ${TALVORA_XVFB_RUN} -a -s "-screen 0 1600x1000x24"
                     ${TALVORA_DBUS_RUN_SESSION} --
                     ${TALVORA_SYSTEM_PYTHON} ${CMAKE_SOURCE_DIR}/tests/tray/tray_test.py
                     $<TARGET_FILE:talvora> ${scenario})
    # One X server at a time: parallel xvfb-run -a calls can pick the same display number.
    set_tests_properties(tray.${scenario} PROPERTIES TIMEOUT 90 RESOURCE_LOCK talvora_gui
                         ENVIRONMENT "NO_AT_BRIDGE=1")
  endforeach()
endif()
