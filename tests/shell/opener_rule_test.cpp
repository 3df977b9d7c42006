// Which addresses the opener hands to the system.
#include <gtest/gtest.h>

#include "platform/opener_rule.h"

namespace talvora::platform {
namespace {

TEST(OpenerRuleTest, OpensWebMailAndTelephoneAddressesInAnyCase) {
  // The scheme is compared without regard to case, and the rest may hold characters outside ASCII.
  for (const char* url : {"http://example.com", "https://example.com/a?b=c#d", "HTTPS://EXAMPLE.COM",
                          "hTtP://x", "mailto:someone@example.com", "MAILTO:a@b", "tel:+441234",
                          "Tel:123", "https://例え.jp/パス"}) {
    EXPECT_TRUE(is_openable_url(url)) << url;
  }
}

TEST(OpenerRuleTest, RefusesEveryOtherAddress) {
  // The scheme must match as a whole ("httpx" fails) and something must follow it ("https:" and
  // "mailto:" fail). Blanks and control characters, DEL (0x7f) included, are refused wherever they
  // stand, even at the ends, so nothing is trimmed first.
  for (const char* url :
       {"", "file:///etc/passwd", "FILE:///tmp", "javascript:alert(1)", "data:text/html,x",
        "app://localhost/index.html", "ftp://example.com", "smb://server/share", "vscode://x",
        "httpx://example.com", "http", "https:", "mailto:", "//example.com", "/relative",
        "example.com", " https://example.com", "https://example.com ", "https://exa mple.com",
        "https://example.com\n", "https://a\tb", "tel:1\x7f", "https\x01://x", "ht tp://x"}) {
    EXPECT_FALSE(is_openable_url(url)) << url;
  }
}

}  // namespace
}  // namespace talvora::platform
