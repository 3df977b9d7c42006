// The main window's capability: what the page may ask of the shell, and the refusals.
#include <gtest/gtest.h>

#include "platform/page_files.h"
#include "shell/app_context.h"

namespace talvora {
namespace {

// On failure this returns a capability without windows or operations, so the grants expected by
// the callers fail too instead of a failed result being read.
Capability embedded_capability() {
  auto context = generate_app_context(platform::embedded_page_files());
  EXPECT_TRUE(context.ok()) << (context ? "" : context.error());
  return context ? context.value().capability : Capability{};
}

TEST(CapabilityTest, GrantsTheOperationsThePageUsesToTheMainWindow) {
  Capability capability = embedded_capability();
  EXPECT_EQ(capability.windows, std::vector<std::string>{"main"});
  // The count covers the whole granted set, while the loop below checks a sample by name. Granting
  // or removing an operation in the embedded capability means changing this number.
  EXPECT_EQ(capability.operations.size(), 105u);
  for (const char* operation :
       {"plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close",
        "plugin:window|start_dragging", "plugin:window|is_maximized", "plugin:event|listen",
        "plugin:event|unlisten", "plugin:opener|open_url", "plugin:dialog|open",
        "plugin:process|restart", "plugin:updater|check", "plugin:updater|download_and_install"}) {
    EXPECT_TRUE(check_capability(capability, "main", operation).ok()) << operation;
  }
}

TEST(CapabilityTest, RefusesEverythingElseWithATextNamingTheOperationAndWindow) {
  Capability capability = embedded_capability();
  struct Case {
    const char* window;
    const char* operation;
  };
  // Most cases differ from a granted name in one detail: letter case, a trailing blank, a missing
  // operation or a missing prefix. The last two ask for granted operations from the wrong window,
  // so window and operation must both match.
  for (const Case& c : {Case{"main", "plugin:window|set_size"},
                        Case{"main", "plugin:window|set_decorations"},
                        Case{"main", "plugin:shell|execute"},
                        Case{"main", "plugin:fs|read_file"},
                        Case{"main", "plugin:Window|minimize"},
                        Case{"main", "plugin:window|minimize "},
                        Case{"main", "plugin:window|"},
                        Case{"main", "window|minimize"},
                        Case{"main", "list_log_files"},
                        Case{"other", "plugin:window|minimize"},
                        Case{"", "plugin:window|close"}}) {
    Status status = check_capability(capability, c.window, c.operation);
    ASSERT_FALSE(status.ok()) << c.window << " " << c.operation;
    // The window name is inserted as it stands. For the empty name the text therefore reads "for
    // window : the capability does not grant it".
    EXPECT_EQ(status.error(), std::string(c.operation) + " not allowed for window " + c.window +
                                  ": the capability does not grant it");
  }
}

TEST(CapabilityTest, ReadingRefusesAnyOtherShape) {
  using nlohmann::json;
  // All these texts are well-formed JSON, as json::parse would throw otherwise, so the refusals
  // concern shape: a missing field, a wrong type, an empty name or a '|' inside a name. The '|'
  // separates module and operation; if names could hold it, module "window|x" with "close" and
  // module "window" with "x|close" would both give "plugin:window|x|close".
  for (const char* text : {
           R"([])",
           R"({"windows": ["main"], "operations": {}})",
           R"({"identifier": "x", "windows": "main", "operations": {}})",
           R"({"identifier": "x", "windows": [1], "operations": {}})",
           R"({"identifier": "x", "windows": ["main"]})",
           R"({"identifier": "x", "windows": ["main"], "operations": {"window": "close"}})",
           R"({"identifier": "x", "windows": ["main"], "operations": {"window": [1]}})",
           R"({"identifier": "x", "windows": ["main"], "operations": {"window|x": ["close"]}})",
           R"({"identifier": "x", "windows": ["main"], "operations": {"window": ["a|b"]}})",
           R"({"identifier": "x", "windows": ["main"], "operations": {"window": [""]}})",
       }) {
    auto capability = read_capability(json::parse(text));
    ASSERT_FALSE(capability.ok()) << text;
    EXPECT_TRUE(capability.error().starts_with("invalid capability: ")) << capability.error();
  }
  // The smallest accepted shape: module "m" with "a" and "b" grants "plugin:m|a" and "plugin:m|b"
  // to window "w".
  auto good = read_capability(
      json::parse(R"({"identifier": "x", "windows": ["w"], "operations": {"m": ["a", "b"]}})"));
  ASSERT_TRUE(good.ok());
  EXPECT_TRUE(check_capability(good.value(), "w", "plugin:m|b").ok());
}

}  // namespace
}  // namespace talvora
