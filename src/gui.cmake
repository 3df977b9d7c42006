# The desktop program: the shell over GTK 3 and WebKitGTK 4.1 around the page that ui/ builds,
# its display-free tests (shell_tests) and its tests under Xvfb (gui_*).
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(GLIB2 REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)

set(TALVORA_PAGE_DIR ${CMAKE_SOURCE_DIR}/ui/dist CACHE PATH "The page's build (npm run build in ui/)")
set(talvora_generated ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${talvora_generated})

# Build-time generator of the embedded files.
add_executable(talvora_embed_files ${CMAKE_SOURCE_DIR}/src/embed/embed_files.cpp)
target_include_directories(talvora_embed_files PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(talvora_embed_files PRIVATE PkgConfig::BROTLIENC PkgConfig::GLIB2)
talvora_warnings(talvora_embed_files)

# The page: regenerated whenever a file of ui/dist appears, disappears or changes. The generator
# refuses a build that is not exactly the six expected files.
file(GLOB_RECURSE talvora_page_inputs CONFIGURE_DEPENDS ${TALVORA_PAGE_DIR}/*)
add_custom_command(
  OUTPUT ${talvora_generated}/page_files.cpp
  COMMAND talvora_embed_files page ${TALVORA_PAGE_DIR} ${talvora_generated}/page_files.cpp
  DEPENDS talvora_embed_files ${talvora_page_inputs}
  COMMENT "Embedding the page from ${TALVORA_PAGE_DIR}"
  VERBATIM)

set(talvora_blobs
  kAppConfig=${CMAKE_SOURCE_DIR}/config/talvora.json
  kCapability=${CMAKE_SOURCE_DIR}/config/capability.json
  kBridgeScript=${CMAKE_SOURCE_DIR}/src/platform/bridge_script.js
  kIcon128=${CMAKE_SOURCE_DIR}/icons/128x128.png)
set(talvora_blob_files ${talvora_blobs})
list(TRANSFORM talvora_blob_files REPLACE "^[^=]*=" "")
add_custom_command(
  OUTPUT ${talvora_generated}/embedded_files.cpp
  COMMAND talvora_embed_files blobs ${talvora_generated}/embedded_files.cpp ${talvora_blobs}
  DEPENDS talvora_embed_files ${talvora_blob_files}
  COMMENT "Embedding the configuration, the bridge script and the icon"
  VERBATIM)

# What the shell knows without a display: page serving, the bridge's message format, the
# opener's rule, the capability and the application context.
add_library(talvora_shell_logic STATIC
  ${CMAKE_SOURCE_DIR}/src/platform/brotli_text.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/page_server.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/bridge_message.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/opener_rule.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/capability.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/app_context.cpp
  ${talvora_generated}/page_files.cpp
  ${talvora_generated}/embedded_files.cpp)
target_include_directories(talvora_shell_logic PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(talvora_shell_logic PUBLIC nlohmann_json::nlohmann_json PkgConfig::BROTLIDEC)
talvora_warnings(talvora_shell_logic)

# The platform layer over GTK and WebKitGTK (the tray has its own library below).
add_library(talvora_platform STATIC
  ${CMAKE_SOURCE_DIR}/src/platform/application.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/web_window.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/web_context.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/script_bridge.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/plugins.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/opener.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/folder_dialog.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/updater_plugin.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/xdg_app_handle.cpp)
target_link_libraries(talvora_platform PUBLIC talvora_shell_logic talvora_archive talvora_updater
                      PkgConfig::GTK3 PkgConfig::WEBKITGTK)
talvora_warnings(talvora_platform)

# The tray icon (a StatusNotifierItem, or an XEmbed icon on old X11 trays) and the label rule.
pkg_check_modules(DBUSMENU REQUIRED IMPORTED_TARGET dbusmenu-glib-0.4)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
add_library(talvora_tray STATIC
  ${CMAKE_SOURCE_DIR}/src/platform/tray_icon.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/tray_sni.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/tray_xembed.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/tray_labels.cpp)
target_include_directories(talvora_tray PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(talvora_tray PUBLIC PkgConfig::GTK3 PkgConfig::DBUSMENU PkgConfig::X11)
talvora_warnings(talvora_tray)

# With the command layer when it is part of the build; otherwise every command answers
# "command NAME not found" and the shell still runs.
if(TARGET talvora_commands)
  option(TALVORA_SHELL_WITH_COMMANDS "Link the desktop program with the command layer" ON)
else()
  set(TALVORA_SHELL_WITH_COMMANDS OFF)
endif()
if(TALVORA_SHELL_WITH_COMMANDS)
  set(talvora_dispatch ${CMAKE_SOURCE_DIR}/src/shell/command_dispatch_core.cpp)
else()
  set(talvora_dispatch ${CMAKE_SOURCE_DIR}/src/shell/command_dispatch_stand_in.cpp)
endif()

add_executable(talvora
  ${CMAKE_SOURCE_DIR}/src/main/main.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/startup.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/main_window.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/tray.cpp
  ${talvora_dispatch})
target_link_libraries(talvora PRIVATE talvora_platform talvora_tray Threads::Threads)
if(TALVORA_SHELL_WITH_COMMANDS)
  target_link_libraries(talvora PRIVATE talvora_commands)
endif()
set_target_properties(talvora PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
talvora_warnings(talvora)

# Display-free tests of the shell's logic.
file(GLOB talvora_shell_test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/shell/*.cpp)
if(talvora_shell_test_sources)
  add_executable(shell_tests ${talvora_shell_test_sources})
  add_dependencies(shell_tests talvora_embed_files)
  target_link_libraries(shell_tests PRIVATE talvora_platform PkgConfig::GLIB2
                        GTest::gtest_main GTest::gmock)
  target_include_directories(shell_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(shell_tests PRIVATE TALVORA_VERSION="${PROJECT_VERSION}"
                             TALVORA_EMBED_TOOL="$<TARGET_FILE:talvora_embed_files>")
  talvora_warnings(shell_tests)
  include(GoogleTest)
  gtest_discover_tests(shell_tests DISCOVERY_TIMEOUT 60 TEST_PREFIX "shell_tests."
                       PROPERTIES ENVIRONMENT "TALVORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endif()

# The real program in a real window: each test under its own Xvfb display and session bus.
file(GLOB talvora_gui_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/gui/test_*.py)
foreach(test_file IN LISTS talvora_gui_tests)
  get_filename_component(test_name ${test_file} NAME_WE)
  string(REGEX REPLACE "^test_" "gui_" test_name ${test_name})
  add_test(NAME ${test_name}
           COMMAND ${CMAKE_SOURCE_DIR}/tests/gui/run_under_xvfb.sh ${test_file})
  set_tests_properties(${test_name} PROPERTIES
    TIMEOUT 120
    RESOURCE_LOCK talvora_gui
    ENVIRONMENT "TALVORA_BIN=$<TARGET_FILE:talvora>;TALVORA_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output;TALVORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endforeach()

include(${CMAKE_SOURCE_DIR}/tests/tray/tray.cmake)
