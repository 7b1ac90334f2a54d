// A success told inside the page: a short notice that goes away by itself and
// that screen readers announce (the element is a polite status region). It stays
// while the keyboard or the pointer is on it, since it may hold an action (an undo).
(function () {
  "use strict";
  var SHOWN_MS = 5000;

  Wendrake.notice = function (element) {
    var timer = 0, held = false;
    // Emptied, not removed: a live region must be in the page before it speaks.
    function hide() {
      clearTimeout(timer);
      element.textContent = "";
      element.classList.remove("shown");
    }
    function hideLater() {
      clearTimeout(timer);
      timer = setTimeout(function () { if (!held) hide(); }, SHOWN_MS);
    }
    function hold(on) {
      held = on;
      if (!on) hideLater();
    }
    element.addEventListener("focusin", function () { hold(true); });
    element.addEventListener("focusout", function (event) { if (!element.contains(event.relatedTarget)) hold(false); });
    element.addEventListener("mouseenter", function () { hold(true); });
    element.addEventListener("mouseleave", function () { hold(false); });

    return {
      show: function (text, action) {
        // A focused action replaced here takes its focus with it, and no focusout comes.
        held = false;
        element.textContent = "";
        var words = document.createElement("p");
        words.textContent = text;
        element.appendChild(words);
        if (action) element.appendChild(action);
        element.classList.add("shown");
        hideLater();
      },
      holds: function (node) { return !!node && element.contains(node); }
    };
  };
})();
