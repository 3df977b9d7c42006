#include "shell/tray_labels.h"

#include <gtest/gtest.h>

#include <string>

namespace talvora {
namespace {

TEST(TrayLabels, OnlyATwoLetterZhInAnyCaseIsChinese) {
  for (const std::string locale : {"zh", "ZH", "Zh", "zH"}) {
    SCOPED_TRACE(locale);
    EXPECT_EQ(tray_labels_for(locale).show, "显示窗口");
    EXPECT_EQ(tray_labels_for(locale).quit, "退出");
  }
}

TEST(TrayLabels, EveryOtherLocaleIsEnglish) {
  // Near misses included: a region, a script, padding, a non-ASCII letter that folds to 'z'
  // only under Unicode rules, and a NUL inside a two-byte text.
  const std::string others[] = {"en",  "",   "z",   "zh-CN",  "zh_TW", "zh ",
                                " zh", "zhh", "ch",  "\xef\xbd\x9a" "h", std::string("z\0", 2),
                                "中文", "EN"};
  for (const std::string& locale : others) {
    SCOPED_TRACE(locale);
    EXPECT_EQ(tray_labels_for(locale).show, "Show window");
    EXPECT_EQ(tray_labels_for(locale).quit, "Quit");
  }
}

}  // namespace
}  // namespace talvora
