// What every page of the set shares: its skin, the page codes of its messages,
// and Enter and Escape, which the program hands to KeyPressed.
(function () {
  "use strict";
  var SKINS = { 1: "default", 2: "light", 3: "jade" };
  var W = (window.Wendrake = {});

  // ChangeSkin with a text that names no skin changes nothing and tells the stored one.
  W.skin = function () {
    var n = parseInt(window.external.ChangeSkin(""), 10);
    return SKINS[n] ? n : 1;
  };
  W.applySkin = function (n) {
    document.getElementById("theme").href = "../../skin/" + SKINS[n] + "/css/theme.css";
  };
  W.applySkin(W.skin());

  // Codes of the failures the pages raise, beside the program's own (error.html
  // has the texts). Successes are notices in the page, not messages.
  W.codes = {
    notRemoved: "2004", notCatalogued: "2005", noAddOnInPackage: "2006", noSuchVersion: "2008", notRestored: "2009",
    noGameToRestore: "2013"
  };
  // A feed download's result, as the program names it, to the code of its message.
  W.downloadCodes = {
    "no-offer": "2014", stale: "2015", downgrade: "2016", unreachable: "2017", refused: "2018", slow: "2019",
    length: "2020", hash: "2020", disk: "2021"
  };
  W.tell = function (code) { window.external.ShowMsgBox(code); };

  // The path's own file is the patcher, in any case (Wine keeps its installer's),
  // once "." and ".." are resolved, as the program checks it.
  W.namesPatcher = function (path) {
    var parts = path.split(/[\\\/]/), resolved = [], last = parts[parts.length - 1];
    parts.forEach(function (part) {
      if (part === "..") resolved.pop();
      else if (part && part !== ".") resolved.push(part);
    });
    return last !== "" && last !== "." && last !== ".." && resolved.length > 0 &&
      resolved[resolved.length - 1].toLowerCase() === "riftpatchchinese.exe";
  };

  // A focused button or link takes Enter as a click; anywhere else Enter is the
  // page's default action. Escape is the page's way out.
  W.keys = function (onEnter, onEscape) {
    window.KeyPressed = function (key) {
      var active = document.activeElement;
      if (key === "VK_RETURN") {
        if (active && (active.tagName === "BUTTON" || active.tagName === "A")) active.click();
        else if (onEnter) onEnter();
      } else if (key === "VK_ESCAPE" && onEscape) {
        onEscape();
      }
    };
  };

  // A native path as an address an <img> can show.
  W.fileAddress = function (path) {
    if (!path || path.charAt(0) !== "/") return path;
    return "file://" + path.split("/").map(encodeURIComponent).join("/");
  };

  W.setNote = function (element, text, kind) {
    element.textContent = text;
    element.className = "note" + (kind ? " " + kind : "");
  };
})();
