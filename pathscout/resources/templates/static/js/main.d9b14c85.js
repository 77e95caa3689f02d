// pathscout's admin page (the full page replaces this start).
(function () {
  "use strict";
  var app = document.getElementById("app");
  if (app) app.textContent = "pathscout";
})();
