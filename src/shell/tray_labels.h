// The texts of the tray menu's two items in the page's language. The page only ever sends
// "en" or "zh", so anything that is not exactly a two-letter "zh" keeps the English texts.
#pragma once

#include <string_view>

namespace talvora {

struct TrayLabels {
  std::string_view show;
  std::string_view quit;
};

inline constexpr TrayLabels kEnglishTrayLabels{"Show window", "Quit"};
inline constexpr TrayLabels kChineseTrayLabels{"显示窗口", "退出"};

// "zh" in any letter case gives the Chinese texts; every other locale, "zh-CN" and "" among
// them, the English ones.
TrayLabels tray_labels_for(std::string_view locale);

}  // namespace talvora
