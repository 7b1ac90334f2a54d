// The main page: the player, the game, the skins, and the add-on manager.
(function () {
  "use strict";
  var external = window.external;
  // The program's own object: earlier versions of add-ons. Absent in hosts without it.
  var program = window.wendrake;
  var rows = document.getElementById("addons"), status = document.getElementById("status");
  var notice = Wendrake.notice(document.getElementById("notice"));
  // Installations waiting for UnzipFinished, by tag.
  var pending = {};
  var nextTag = 1;
  // Packages on their way from a feed, by pid: the offer, whether it updates, and
  // how much has come.
  var downloads = {};
  // Whether the feeds are being checked.
  var checking = false;

  window.SetUserInfo = function (user, image) {
    document.getElementById("user").textContent = user;
    document.getElementById("picture").src = Wendrake.fileAddress(image);
  };

  function items(xml) {
    var found = [];
    if (!xml) return found;
    var document = new DOMParser().parseFromString(xml, "application/xml");
    var list = document.getElementsByTagName("item");
    for (var i = 0; i < list.length; i++) {
      var item = list[i];
      if (!item.getAttribute("pid")) continue;
      found.push({
        pid: item.getAttribute("pid"), ver: item.getAttribute("ver") || "", folder: item.getAttribute("PlugName") || "",
        name: item.getAttribute("name") || item.getAttribute("PlugName") || item.getAttribute("pid"),
        feed: item.getAttribute("feed") || ""
      });
    }
    return found;
  }
  function read(name) {
    return fetch("wendrake-data:///" + name).then(function (r) { return r.ok ? r.text() : ""; }, function () { return ""; });
  }

  // Both catalogues, after GetExistPlugin has dropped items whose folder is gone.
  function refresh() {
    external.GetExistPlugin();
    return Promise.all([read("update.xml"), read("update_info.xml")]).then(function (texts) {
      render(items(texts[0]), items(texts[1]));
    });
  }

  // The kept earlier versions of each add-on folder (lower case), newest first.
  function earlierVersions() {
    var byFolder = {};
    if (!program) return byFolder;
    program.GetSnapshots("").forEach(function (snapshot) {
      var key = snapshot.folder.toLowerCase();
      (byFolder[key] = byFolder[key] || []).push(snapshot);
    });
    return byFolder;
  }
  function versionText(snapshot) {
    var when = new Date(snapshot.taken).toLocaleString("zh-CN", { hour12: false });
    return (snapshot.version !== null ? "版本 " + (snapshot.version || "—") : "未登记版本") + "，" + when + " 保存";
  }

  function button(text, label, action, disabled, className) {
    var b = document.createElement("button");
    b.textContent = text;
    if (className) b.className = className;
    b.setAttribute("aria-label", label);
    b.addEventListener("click", action);
    // Not disabled: the keyboard may stand on it while its download runs.
    if (disabled) b.setAttribute("aria-disabled", "true");
    return b;
  }
  function cell(row, text, className) {
    var td = document.createElement("td");
    td.textContent = text;
    if (className) td.className = className;
    row.appendChild(td);
    return td;
  }

  function render(offered, installed) {
    var byPid = {};
    installed.forEach(function (item) { byPid[item.pid] = item; });
    var entries = offered.map(function (item) { return { offer: item, have: byPid[item.pid] }; });
    installed.forEach(function (item) {
      if (!offered.some(function (o) { return o.pid === item.pid; })) entries.push({ offer: null, have: item });
    });
    // Add-ons removed for good keep a row while earlier versions of them are kept.
    var versions = earlierVersions();
    var listed = {};
    entries.forEach(function (entry) { listed[(entry.have || entry.offer).folder.toLowerCase()] = true; });
    Object.keys(versions).forEach(function (key) {
      if (!listed[key]) entries.push({ offer: null, have: null, removed: versions[key][0].folder });
    });
    // The list is drawn anew when a feed or a download ends: the keyboard stays on
    // the button it was on, or in its add-on's row when that button went.
    var active = document.activeElement;
    var focused = active && active !== rows && rows.contains(active) ? active.getAttribute("aria-label") : null;
    var focusedRow = focused !== null && active.closest("tr") ? active.closest("tr").getAttribute("data-folder") : null;
    rows.textContent = "";
    if (!entries.length) {
      var empty = document.createElement("tr");
      cell(empty, "还没有插件。可以安装本地插件包。").colSpan = 5;
      rows.appendChild(empty);
    }
    entries.forEach(function (entry, index) {
      var row = document.createElement("tr");
      var known = entry.offer || entry.have;
      var name = known ? known.name : entry.removed;
      var folder = known ? known.folder : entry.removed;
      row.setAttribute("data-folder", folder.toLowerCase());
      cell(row, name);
      cell(row, entry.have ? entry.have.ver : "—");
      cell(row, entry.offer ? entry.offer.ver : "—");
      var newer = entry.have && entry.offer && external.ComparePluginVer(entry.have.pid, entry.offer.ver) === 1;
      var coming = entry.offer && downloads[entry.offer.pid];
      var state = coming ? downloadText(coming) : entry.removed ? "已删除" : !entry.have ? "未安装" : newer ? "有新版本" : entry.offer ? "已是最新" : "本地插件";
      var stateCell = cell(row, state, "state" + (newer ? " newer" : ""));
      if (entry.offer) stateCell.id = "state-" + index;
      if (coming) coming.cell = stateCell;
      // Each kind of action has its own place, the same in every row.
      var actions = document.createElement("div");
      actions.className = "row-actions";
      cell(row, "", "actions-cell").appendChild(actions);
      if (!entry.have && entry.offer) actions.appendChild(button("安装", "安装 " + name, function () { fetchAndInstall(entry.offer, false, stateCell); }, coming, "main-action"));
      if (newer) actions.appendChild(button("更新", "更新 " + name, function () { fetchAndInstall(entry.offer, true, stateCell); }, coming, "main-action"));
      if (entry.have) actions.appendChild(button("删除", "删除 " + name, function () { remove(entry.have, name); }, false, "danger remove"));
      rows.appendChild(row);
      var kept = versions[folder.toLowerCase()];
      if (kept) actions.appendChild(versionsToggle(row, "versions-" + index, name, kept));
    });
    if (focused === null || focusButton(focused)) return;
    // Never 删除 first: a second Space would remove what was just installed.
    var inRow = Array.prototype.filter.call(rows.querySelectorAll("button"), function (b) {
      return b.closest("tr").getAttribute("data-folder") === focusedRow;
    });
    var safe = inRow.filter(function (b) { return !b.classList.contains("danger"); });
    if (safe.length || inRow.length) (safe[0] || inRow[0]).focus();
  }
  // Whether the list has a button of that label, now focused.
  function focusButton(label) {
    var found = rows.querySelectorAll("button");
    for (var i = 0; i < found.length; i++) {
      if (found[i].getAttribute("aria-label") === label) {
        found[i].focus();
        return true;
      }
    }
    return false;
  }

  // "Earlier versions": opens a row under the add-on's with one restore button per kept version.
  function versionsToggle(row, id, name, kept) {
    var toggle = button("早期版本", name + " 的早期版本", function () {
      var open = document.getElementById(id);
      if (open) {
        open.parentNode.removeChild(open);
        toggle.setAttribute("aria-expanded", "false");
        return;
      }
      var list = document.createElement("tr");
      list.id = id;
      list.className = "versions";
      var td = cell(list, "");
      td.colSpan = 5;
      kept.forEach(function (snapshot) {
        var line = document.createElement("div");
        // Not a span: WebKit leaves a flex item span's text out of the accessible tree.
        var text = document.createElement("p");
        text.textContent = versionText(snapshot);
        line.appendChild(text);
        line.appendChild(button("恢复", "恢复 " + name + "：" + versionText(snapshot), function () { restore(snapshot, name); }, false, "quiet"));
        td.appendChild(line);
      });
      row.parentNode.insertBefore(list, row.nextSibling);
      toggle.setAttribute("aria-expanded", "true");
    });
    toggle.className = "quiet versions-toggle";
    toggle.setAttribute("aria-expanded", "false");
    toggle.setAttribute("aria-controls", id);
    return toggle;
  }

  // What is under way, for the status line; "" when nothing is.
  function underway() {
    var names = Object.keys(downloads).map(function (pid) { return downloads[pid].offer.name; });
    if (names.length) return "正在下载：" + names.join("、");
    return checking ? "正在检查插件更新…" : "";
  }
  // A success is a notice; the status line keeps no failure from before it.
  function succeeded(text, action) {
    Wendrake.setNote(status, underway());
    notice.show(text, action);
  }
  function failed(text) {
    Wendrake.setNote(status, text, "bad");
  }

  // What the restore replaces is kept as an earlier version in its turn.
  function restore(snapshot, name) {
    // An undo in the notice goes with the notice: the keyboard goes on at the restored row.
    var fromNotice = notice.holds(document.activeElement);
    var result = program.RestoreSnapshot(snapshot.folder, snapshot.id);
    if (result === 1) {
      succeeded("已恢复：" + name + (snapshot.version ? "（版本 " + snapshot.version + "）" : ""));
    } else {
      Wendrake.tell(result === 0 ? Wendrake.codes.noSuchVersion : result === -1 ? Wendrake.codes.noGameToRestore : Wendrake.codes.notRestored);
    }
    return refresh().then(function () {
      if (fromNotice) focusButton("删除 " + name);
    });
  }

  // The package `packageName` lies in Temp; once it is unpacked, the add-on is
  // catalogued as `item` (pid, ver, folder).
  function install(item, packageName, update) {
    var tag = "t" + nextTag++;
    pending[tag] = { item: item, update: update, catalogued: false };
    var result = external.UnzipPlugin(tag, packageName);
    var done = pending[tag];
    delete pending[tag];
    if (result === 1 && done.catalogued) {
      succeeded((update ? "已更新：" : "已安装：") + item.name);
    } else if (result === 1) {
      failed("安装失败：" + item.name);
      Wendrake.tell(Wendrake.codes.notCatalogued);
    } else {
      // The program has said why (1004 to 1006).
      failed("安装失败：" + item.name + "（结果 " + result + "）");
    }
    return refresh();
  }

  // What a feed offers is downloaded and verified first; a package without a feed
  // is one the player put into Temp.
  function fetchAndInstall(offer, update, stateCell) {
    if (!offer.feed || !program || !program.DownloadAddOn) return install(offer, offer.folder, update);
    if (downloads[offer.pid]) return;
    downloads[offer.pid] = { offer: offer, update: update, received: 0, total: 0, cell: stateCell };
    stateCell.textContent = downloadText(downloads[offer.pid]);
    Wendrake.setNote(status, underway());
    program.DownloadAddOn(offer.pid);
    refresh();
  }
  function downloadText(download) {
    return download.total > 0 ? "下载中 " + Math.floor((download.received * 100) / download.total) + "%" : "下载中…";
  }
  window.DownloadProgress = function (pid, received, total) {
    var download = downloads[pid];
    if (!download) return;
    download.received = Number(received);
    download.total = Number(total);
    if (download.cell) download.cell.textContent = downloadText(download);
  };
  // Installed once this call has returned: the installation calls the page in its turn.
  window.DownloadFinished = function (pid, result) {
    var download = downloads[pid];
    if (!download) return;
    delete downloads[pid];
    setTimeout(function () {
      if (result === "ok") return install(download.offer, download.offer.folder, download.update);
      var code = Wendrake.downloadCodes[result];
      failed("下载失败：" + download.offer.name + (code ? "" : "（" + result + "）"));
      if (code) Wendrake.tell(code);
      return refresh();
    }, 0);
  };

  // The feeds are checked at every start and with 刷新; the list follows what they offer.
  function refreshFeeds() {
    if (!program || !program.RefreshFeeds || !program.GetFeeds().length) return;
    checking = true;
    Wendrake.setNote(status, underway());
    program.RefreshFeeds();
  }
  window.FeedsRefreshed = function (result) {
    setTimeout(function () {
      checking = false;
      if (result === "ok") succeeded("插件列表已更新。");
      else failed("有插件源无法检查，列表中的版本可能不是最新的。");
      refresh();
    }, 0);
  };

  window.UnzipFinished = function (tag) {
    var job = pending[tag];
    if (!job) return;
    var item = job.item;
    job.catalogued = external.IsExistPlugin(item.pid) === 1 ? external.SetLocalPluginVer(item.pid, item.ver) === 1
                                                            : external.AddPlugin(item.pid, item.ver, item.folder) === 1;
  };

  function remove(item, name) {
    if (external.RemovePlugfolder(item.folder, item.pid) === 1) {
      var undo = undoButton(item.folder, name);
      succeeded("已删除：" + name, undo);
      // The removed row's button is gone; the keyboard goes on where it can undo.
      if (undo) undo.focus();
    } else {
      failed("删除失败：" + name);
      Wendrake.tell(Wendrake.codes.notRemoved);
    }
    refresh();
  }
  // The removal's own snapshot is that add-on's newest: putting it back undoes the removal.
  function undoButton(folder, name) {
    var kept = program ? program.GetSnapshots(folder) : [];
    if (!kept.length) return null;
    return button("撤销", "撤销删除 " + name, function () { restore(kept[0], name); }, false, "quiet");
  }

  // A package the player chose: the program has put it in Temp under its own
  // name. It is catalogued under the offered add-on of the same folder, or under a
  // pid of its own that no product id can take.
  function installChosen(file) {
    var packageName = file.name.replace(/\.zip$/i, "");
    return JSZip.loadAsync(file).then(function (zip) {
      var folders = {};
      Object.keys(zip.files).forEach(function (path) {
        var top = path.split(/[\\/]/)[0];
        if (path.indexOf("/") > 0 && top !== "__MACOSX") folders[top] = true;
      });
      var names = Object.keys(folders);
      if (!names.length) return Wendrake.tell(Wendrake.codes.noAddOnInPackage);
      return read("update.xml").then(function (xml) {
        var folder = names[0];
        var offer = items(xml).filter(function (item) { return item.folder.toLowerCase() === folder.toLowerCase(); })[0];
        var item = offer || { pid: "local-" + folder, ver: "local", folder: folder, name: folder };
        return install(item, packageName, external.IsExistPlugin(item.pid) === 1);
      });
    }, function () { Wendrake.tell(Wendrake.codes.noAddOnInPackage); });
  }
  var packageInput = document.getElementById("package");
  packageInput.addEventListener("change", function () {
    if (packageInput.files.length) installChosen(packageInput.files[0]).then(function () { packageInput.value = ""; });
  });

  // The game.
  function showGame() {
    document.getElementById("game-state").textContent = external.IsExistGamePath() === 1 ? "游戏位置已设置。" : "尚未设置游戏位置，开始游戏时会询问。";
  }
  document.getElementById("start").addEventListener("click", function () { external.RunGame(); showGame(); });
  var gameInput = document.getElementById("game-browse");
  // Without a location the program's own dialog asks for it; a known one is
  // changed in the file chooser, which opens where the game is.
  document.getElementById("game-location").addEventListener("click", function () {
    if (external.IsExistGamePath() === 1) gameInput.click();
    else external.SelectGamePath(0);
    showGame();
  });
  gameInput.addEventListener("change", function () {
    var path = gameInput.value;
    if (!path) return;
    external.SelectGameOK(path, 0);
    // A path the program refused it has said why itself.
    if (Wendrake.namesPatcher(path) && external.IsExistGamePath() === 1) succeeded("游戏位置已保存。");
    gameInput.value = "";
    showGame();
  });

  // Skins: applied at once, kept for the next start.
  var skinButtons = document.querySelectorAll("[data-skin]");
  function markSkin(n) {
    for (var i = 0; i < skinButtons.length; i++) skinButtons[i].setAttribute("aria-pressed", String(skinButtons[i].getAttribute("data-skin") === String(n)));
  }
  for (var i = 0; i < skinButtons.length; i++) {
    skinButtons[i].addEventListener("click", function (event) {
      var n = Number(event.currentTarget.getAttribute("data-skin"));
      external.ChangeSkin(String(n));
      Wendrake.applySkin(n);
      markSkin(n);
    });
  }
  markSkin(Wendrake.skin());

  document.getElementById("minimize").addEventListener("click", function () { external.Minimize(); });
  document.getElementById("close").addEventListener("click", function () { external.CloseWindow(); });
  document.getElementById("refresh").addEventListener("click", function () {
    refresh();
    refreshFeeds();
  });
  document.getElementById("version").textContent = external.GetLocalProgVer() || "—";
  Wendrake.keys(null, null);
  showGame();
  refresh();
  refreshFeeds();
})();
