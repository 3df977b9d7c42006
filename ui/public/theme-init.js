// Applies the saved theme before the first paint, so the page never flashes the wrong one.
(function () {
  var theme = null;
  try {
    theme = window.localStorage.getItem("tv.theme");
  } catch (e) {}
  if (theme !== "light" && theme !== "dark") {
    theme = window.matchMedia && window.matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light";
  }
  document.documentElement.dataset.theme = theme;
})();
