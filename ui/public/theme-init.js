// Applies the saved theme before the first paint, so the window never flashes the wrong
// one while the interface starts. When storage cannot be read nothing is set: the
// stylesheet's light values hold until the interface applies its own choice.
(function () {
  var stored;
  try {
    stored = window.localStorage.getItem("tv.theme");
  } catch (e) {
    return;
  }
  var theme = stored;
  if (theme !== "light" && theme !== "dark") {
    var prefersDark = false;
    try {
      prefersDark = !!(window.matchMedia && window.matchMedia("(prefers-color-scheme: dark)").matches);
    } catch (e) {}
    theme = prefersDark ? "dark" : "light";
  }
  document.documentElement.setAttribute("data-theme", theme);
})();
