// The bridge's message format: what the page's script sends and what is refused as malformed.
#include <gtest/gtest.h>

#include "platform/bridge_message.h"

namespace talvora::platform {
namespace {

TEST(BridgeMessageTest, ReadsCommandAndArguments) {
  auto message = parse_bridge_message(R"({"command":"search_messages","args":{"query":"x"}})");
  ASSERT_TRUE(message.ok());
  EXPECT_EQ(message.value().command, "search_messages");
  EXPECT_EQ(message.value().args, nlohmann::json({{"query", "x"}}));

  // Absent and null arguments both become an empty object, so code that receives the message can
  // rely on an object. The third text also shows that key order does not matter and that unknown
  // keys are ignored.
  for (const char* text : {R"({"command":"list_log_files"})",
                           R"({"command":"list_log_files","args":null})",
                           R"({"args":{},"command":"list_log_files","extra":1})"}) {
    auto bare = parse_bridge_message(text);
    ASSERT_TRUE(bare.ok()) << text;
    EXPECT_EQ(bare.value().args, nlohmann::json::object()) << text;
  }
}

TEST(BridgeMessageTest, RefusesMalformedMessagesWithAReason) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // The cases follow the stages a message must pass: the whole text is one JSON value, that value
  // is an object, "command" is a non-empty string, and "args" is an object if given. Text after a
  // complete object still counts as not JSON.
  for (const Case& c : {Case{"", "not JSON"},
                        Case{"{", "not JSON"},
                        Case{"{\"command\":\"x\"} trailing", "not JSON"},
                        Case{"42", "not a JSON object"},
                        Case{"\"list_log_files\"", "not a JSON object"},
                        Case{"[\"list_log_files\", {}]", "not a JSON object"},
                        Case{"{}", "\"command\" must be a string"},
                        Case{"{\"command\":7}", "\"command\" must be a string"},
                        Case{"{\"command\":null}", "\"command\" must be a string"},
                        Case{"{\"command\":\"\"}", "\"command\" is empty"},
                        Case{"{\"command\":\"x\",\"args\":[1]}", "\"args\" must be an object"},
                        Case{"{\"command\":\"x\",\"args\":\"a\"}", "\"args\" must be an object"}}) {
    auto message = parse_bridge_message(c.text);
    ASSERT_FALSE(message.ok()) << c.text;
    // The full text is compared, prefix included, so rewording a reason in the parser needs the
    // same change here.
    EXPECT_EQ(message.error(), std::string("malformed bridge message: ") + c.reason) << c.text;
  }
}

// The test is a plain, case-sensitive comparison of the start of the name. "plugin:" alone passes
// although it names no operation, because this function only classifies; whether an operation is
// granted is decided by check_capability.
TEST(BridgeMessageTest, ShellOperationsAreTheNamesWithThePluginPrefix) {
  EXPECT_TRUE(is_shell_operation("plugin:window|minimize"));
  EXPECT_TRUE(is_shell_operation("plugin:"));
  EXPECT_FALSE(is_shell_operation("list_log_files"));
  EXPECT_FALSE(is_shell_operation("Plugin:window|minimize"));
  EXPECT_FALSE(is_shell_operation(" plugin:window|minimize"));
}

}  // namespace
}  // namespace talvora::platform
