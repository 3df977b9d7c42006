// The application context built from the embedded configuration, and the data folder.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/xdg_app_handle.h"
#include "shell/app_context.h"
#include "shell/embedded_files.h"

namespace talvora {
namespace {

// A failed build is recorded as a test failure and an empty context is returned, because asking a
// failed result for its value would end the test before its own checks report what is missing.
AppContext embedded_context() {
  auto context = generate_app_context(platform::embedded_page_files());
  EXPECT_TRUE(context.ok()) << (context ? "" : context.error());
  return context ? context.value() : AppContext{};
}

TEST(AppContextTest, CarriesTheFixedConfiguration) {
  AppContext context = embedded_context();
  EXPECT_EQ(context.product_name, "Talvora");
  EXPECT_EQ(context.version, "0.2.5");
  EXPECT_EQ(context.version, TALVORA_VERSION);  // the build's own version stays the same
  EXPECT_EQ(context.identifier, "dev.talvora.app");
  EXPECT_EQ(context.package_name, "talvora");
  EXPECT_EQ(context.description,
            "Talvora — local-first archive for AI coding-agent conversations");
  EXPECT_EQ(context.policy,
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'");
  // The address is compared, not the contents: the context must refer to the very table passed in,
  // which also relies on embedded_page_files() returning the same object on each call.
  EXPECT_EQ(context.page_files, &platform::embedded_page_files());

  const MainWindowConfig& window = context.main_window;
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.page, "index.html");
  EXPECT_EQ(window.width, 1280);
  EXPECT_EQ(window.height, 820);
  EXPECT_EQ(window.min_width, 900);
  EXPECT_EQ(window.min_height, 600);
  EXPECT_FALSE(window.decorations);
  EXPECT_TRUE(window.resizable);
}

TEST(AppContextTest, UpdaterHasTwoHttpsEndpointsAndAMinisignPublicKey) {
  AppContext context = embedded_context();
  // This must be an assertion that stops the test, since the lines below index the first two
  // endpoints.
  ASSERT_EQ(context.updater.endpoints.size(), 2u);
  EXPECT_TRUE(context.updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(context.updater.endpoints[0].ends_with("/talvora/latest.json"));
  EXPECT_TRUE(context.updater.endpoints[1].starts_with("https://"));
  EXPECT_TRUE(context.updater.endpoints[1].ends_with("/releases/latest/download/latest.json"));

  // The key is a whole key file in base64: 152 characters are 38 groups of four, so they decode to
  // at most 114 bytes.
  ASSERT_EQ(context.updater.pubkey.size(), 152u);
  gsize size = 0;
  // GLib allocates the decoded buffer, so it is copied into a string by its length and then
  // released with g_free.
  guchar* decoded = g_base64_decode(context.updater.pubkey.c_str(), &size);
  std::string key_file(reinterpret_cast<char*>(decoded), size);
  g_free(decoded);
  EXPECT_TRUE(key_file.starts_with("untrusted comment: minisign public key ")) << key_file;
  // Takes the text after the comment line. Without a line break, find gives npos, adding 1 wraps
  // to 0, and the whole text is taken; it begins with "untrusted", so the next check fails.
  std::string key_line = key_file.substr(key_file.find('\n') + 1);
  // The bytes 'E' (0x45) and 'd' (0x64) start with the six-bit groups 17 and 22, which base64
  // writes as R and W.
  EXPECT_TRUE(key_line.starts_with("RW")) << key_line;  // "Ed", the signature algorithm
}

TEST(AppContextTest, DefaultIconIsA128PixelPng) {
  std::string_view icon = embedded_context().icon_png;
  // A PNG starts with an 8-byte signature, then a 4-byte chunk length and the 4-byte name IHDR.
  // Width is therefore at 16 to 19 and height at 20 to 23, and the reads below need at least 24
  // bytes.
  ASSERT_GT(icon.size(), 24u);
  EXPECT_EQ(icon.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
  // PNG stores numbers with the high byte first. The cast to unsigned char comes before widening,
  // because a signed char of 0x80 would become a huge value; 00 00 00 80 must give 128.
  auto be32 = [&](size_t at) {
    return (unsigned(static_cast<unsigned char>(icon[at])) << 24) |
           (unsigned(static_cast<unsigned char>(icon[at + 1])) << 16) |
           (unsigned(static_cast<unsigned char>(icon[at + 2])) << 8) |
           unsigned(static_cast<unsigned char>(icon[at + 3]));
  };
  EXPECT_EQ(be32(16), 128u);  // IHDR width
  EXPECT_EQ(be32(20), 128u);  // IHDR height
}

TEST(AppContextTest, DamagedConfigurationFailsNamingTheCause) {
  const auto& files = platform::embedded_page_files();
  auto not_json = read_app_context("{", embedded::kCapability, files);
  ASSERT_FALSE(not_json.ok());
  EXPECT_EQ(not_json.error(), "invalid configuration: not a JSON object");

  std::string config(embedded::kAppConfig);
  // The search includes both quotes, so "min_width" does not match, and 7 is the length of the
  // quoted name. Renaming the key keeps the JSON valid, so the failure comes from the missing
  // field.
  config.replace(config.find("\"width\""), 7, "\"wide\"");
  auto missing = read_app_context(config, embedded::kCapability, files);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("width"), std::string::npos) << missing.error();

  // The configuration is intact here, so the error can come from the capability alone.
  auto bad_capability = read_app_context(embedded::kAppConfig, "{\"windows\":[]}", files);
  ASSERT_FALSE(bad_capability.ok());
  EXPECT_TRUE(bad_capability.error().starts_with("invalid capability: "));
}

// The handle reads the environment once, by the XDG rules.
TEST(XdgAppHandleTest, DataFolderFollowsXdgDataHomeAndIgnoresARelativeOne) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* expected;
  };
  const char* saved_xdg = std::getenv("XDG_DATA_HOME");
  const char* saved_home = std::getenv("HOME");
  // The values are copied because setenv and unsetenv may invalidate the pointers from getenv.
  // Afterwards the pointers only tell whether a variable was set at all.
  std::string xdg_copy = saved_xdg ? saved_xdg : "", home_copy = saved_home ? saved_home : "";
  for (const Case& c : {Case{"/data", "/home/u", "/data/dev.talvora.app"},
                        Case{"relative/data", "/home/u", "/home/u/.local/share/dev.talvora.app"},
                        Case{"", "/home/u", "/home/u/.local/share/dev.talvora.app"},
                        Case{nullptr, "/home/u", "/home/u/.local/share/dev.talvora.app"}}) {
    // An empty variable and an unset one are separate cases, and both must lead to the default
    // below the home folder.
    if (c.xdg) setenv("XDG_DATA_HOME", c.xdg, 1); else unsetenv("XDG_DATA_HOME");
    setenv("HOME", c.home, 1);
    // The handle is built inside the loop, after the variables are set, since it reads them once.
    platform::XdgAppHandle handle;
    auto dir = handle.app_data_dir();
    ASSERT_TRUE(dir.ok());
    EXPECT_EQ(dir.value(), c.expected) << (c.xdg ? c.xdg : "(unset)");
  }
  // A variable that was unset before is removed again, not left behind as an empty string.
  if (saved_xdg) setenv("XDG_DATA_HOME", xdg_copy.c_str(), 1); else unsetenv("XDG_DATA_HOME");
  if (saved_home) setenv("HOME", home_copy.c_str(), 1); else unsetenv("HOME");
}

}  // namespace
}  // namespace talvora
