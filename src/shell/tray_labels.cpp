#include "shell/tray_labels.h"

namespace talvora {

TrayLabels tray_labels_for(std::string_view locale) {
  // ASCII case folding only: the locale is a language code, never localised text.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const bool chinese = locale.size() == 2 && lower(locale[0]) == 'z' && lower(locale[1]) == 'h';
  return chinese ? kChineseTrayLabels : kEnglishTrayLabels;
}

}  // namespace talvora
