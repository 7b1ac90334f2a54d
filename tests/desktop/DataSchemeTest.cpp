// The installation's pages read its two catalogues through wendrake-data:, and
// nothing else; other pages read nothing.
#include <gtest/gtest.h>

#include <map>

#include "DesktopFixture.h"
#include "support/LoopbackPageServer.h"

namespace wendrake {
namespace {

using testing::RunUntil;

// Fetches each address in turn and reports "<status or error>:<length>" for each.
constexpr const char* kFetchAll = R"(
  function report(text) { if (window.external) window.external.ShowMsgBox(text); else document.title = text; }
  var addresses = ['wendrake-data:///update.xml', 'wendrake-data:///update_info.xml', 'wendrake-data:///registry.reg',
                   'wendrake-data:///../registry.reg', 'wendrake-data:///Temp/Pack.zip'];
  Promise.all(addresses.map(function (address) {
    return fetch(address).then(function (r) { return r.text().then(function (t) { return r.status + ':' + t; }); },
                               function () { return 'refused'; });
  })).then(function (results) { report('fetched ' + results.join(' | ')); });)";

// viaFetch and viaXhr read an address to "<status>:<text>", or "refused".
constexpr const char* kReaders = R"(
  function viaFetch(a) {
    return fetch(a).then(function (r) { return r.text().then(function (t) { return r.status + ':' + t; }); }, function () { return 'refused'; });
  }
  function viaXhr(a) {
    return new Promise(function (resolve) {
      var x = new XMLHttpRequest();
      x.onload = function () { resolve(x.status + ':' + x.responseText); };
      x.onerror = function () { resolve('refused'); };
      try { x.open('GET', a); x.send(); } catch (e) { resolve('refused'); }
    });
  })";

// A frame that reads update_info.xml by fetch and XHR, itself and from a worker of
// its own, and posts "<name> <fetch> | <XHR> | <worker's fetch> | <worker's XHR>" to
// its parent, named by its address's query ("srcdoc" without one).
const std::string kProbe = std::string("<!DOCTYPE html><html><body><script>") + kReaders + R"(
  var A = 'wendrake-data:///update_info.xml';
  var inWorker = new Promise(function (resolve) {
    try {
      var source = viaFetch.toString() + viaXhr.toString() +
                   'Promise.all([viaFetch("' + A + '"), viaXhr("' + A + '")]).then(function (r) { postMessage(r.join(" | ")); });';
      var worker = new Worker(URL.createObjectURL(new Blob([source])));
      worker.onmessage = function (e) { resolve(e.data); };
      worker.onerror = function () { resolve('no worker'); };
    } catch (e) { resolve('no worker'); }
  });
  Promise.all([viaFetch(A), viaXhr(A), inWorker]).then(function (r) { parent.postMessage((location.search.slice(1) || 'srcdoc') + ' ' + r.join(' | '), '*'); });
</script></body></html>)";

// The text as a JavaScript string literal that may stand inside a script element.
std::string ScriptString(const std::string& text) {
  // The result is quoted with single quotes, so only backslash and single quote need a backslash
  // before them, and double quotes pass through. For the text it's</b> the result is 'it\'s<\/b>'.
  std::string literal = "'";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' || c == '\'') literal += '\\';
    // A slash after '<' is escaped, so the probe's own "</script>" comes out as "<\/script>". The
    // outer page's HTML parser would otherwise end its script element there, while JavaScript
    // still reads "\/" as "/".
    if (c == '/' && i > 0 && text[i - 1] == '<') literal += '\\';
    // A raw newline would end a single-quoted literal with a syntax error, so it becomes the two
    // characters backslash and n. Other control characters pass unchanged.
    literal += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return literal + "'";
}

// Before each test, writes the two catalogues and two files that no page may read into the
// temporary installation. The tests compare against ReadFile of the same files rather than
// repeating their text.
class DataScheme : public testing::DesktopFixture {
 protected:
  void SetUp() override {
    installation.WriteFile("update.xml", "<Wendrake><plugin><item pid=\"7\" ver=\"2\" PlugName=\"A\" /></plugin></Wendrake>");
    installation.WriteFile("update_info.xml", "<Wendrake><plugin /></Wendrake>");
    installation.WriteHive({{"Data", "secret"}});
    // Lies inside the installation yet is neither catalogue, so its fetch must be refused like
    // registry.reg's.
    installation.WriteFile("Temp/Pack.zip", "PK");
  }
};

// OpenPage writes the page under UI/pages/sc, which makes it an installation page with
// window.external. Its report goes through ShowMsgBox, which TestWindow records as "dialog
// <text>". A fetch that fails outright reads "refused", while a response with an error status such
// as 404 would still read "404:". So "refused" means the scheme gave no response at all.
TEST_F(DataScheme, InstallationPagesReadTheTwoCataloguesOnly) {
  auto& view = OpenPage("catalogues.html", "<!DOCTYPE html><html><body><script>" + std::string(kFetchAll) + "</script></body></html>");
  std::string fetched;
  ASSERT_TRUE(RunUntil([&] {
    for (const auto& event : WindowOf(view).events)
      if (event.rfind("dialog fetched ", 0) == 0) fetched = event.substr(15);
    return !fetched.empty();
  }));
  // Promise.all keeps the order of the addresses array: the two catalogues with their full text,
  // then registry.reg, the "../" path and Temp/Pack.zip.
  EXPECT_EQ(fetched,
            "200:" + installation.ReadFile("update.xml") + " | 200:" + installation.ReadFile("update_info.xml") + " | refused | refused | refused");
}

TEST_F(DataScheme, PagesOfOtherOriginsReadNothing) {
  // The page lies outside UI, so the view is built by hand rather than through OpenPage, which
  // always writes under UI/pages/sc. Pushing it into the fixture's vectors lets the fixture
  // destroy the view before its window.
  const auto page =
      installation.WriteFile("elsewhere/page.html", "<!DOCTYPE html><html><body><script>" + std::string(kFetchAll) + "</script></body></html>");
  windows.push_back(std::make_unique<testing::TestWindow>());
  views.push_back(std::make_unique<CCustomHtmlView>(environment, messages, services));
  auto& view = *views.back();
  ASSERT_TRUE(view.CreateInWindow(1000, *windows.back()));
  view.Navigate(page.string());
  std::string title;
  ASSERT_TRUE(RunUntil([&] {
    // Without window.external the page reports through document.title. WebKit gives null until a
    // title exists, hence the empty string.
    const char* t = webkit_web_view_get_title(view.WebView());
    title = t ? t : "";
    return title.rfind("fetched ", 0) == 0;
  }));
  // All five addresses are refused, the two catalogues included.
  EXPECT_EQ(title, "fetched refused | refused | refused | refused | refused");
}

// Frames that are no installation pages read nothing, even inside one: a web page,
// a file outside the UI folder, the same reached through the UI folder by an
// escaped slash, and the installation's own sandboxed srcdoc.
TEST_F(DataScheme, FramesOfOtherPagesInsideAnInstallationPageReadNothing) {
  // Serves the probe at a local http address; an empty address means the server could not start.
  testing::LoopbackPageServer web(kProbe);
  ASSERT_FALSE(web.Address().empty());
  g_autofree gchar* outside = g_filename_to_uri(installation.WriteFile("elsewhere/probe.html", kProbe).c_str(), nullptr, nullptr);
  g_autofree gchar* uiFolder = g_filename_to_uri((installation.Root() / "UI").c_str(), nullptr, nullptr);
  const std::map<std::string, std::string> frames = {
      {"web", web.Address()}, {"outside", outside}, {"escaped", std::string(uiFolder) + "/..%2Felsewhere/probe.html"}};
  std::string frameElements;
  // Each frame gets "?<name>" so the probe names itself from location.search. The srcdoc frame has
  // no query and calls itself "srcdoc".
  for (const auto& [name, address] : frames) frameElements += "<iframe src=\"" + address + "?" + name + "\"></iframe>";
  // The page reads both catalogues itself by fetch and XHR and reports "own ...". It also relays
  // each frame's posted message to ShowMsgBox, so that message lands in the window's events.
  auto& view = OpenPage("frames.html", "<!DOCTYPE html><html><body><script>" + std::string(kReaders) + R"(
    window.addEventListener('message', function (e) { window.external.ShowMsgBox(String(e.data)); });
    var U = 'wendrake-data:///update.xml', I = 'wendrake-data:///update_info.xml';
    Promise.all([viaFetch(U), viaFetch(I), viaXhr(U), viaXhr(I)]).then(function (r) { window.external.ShowMsgBox('own ' + r.join(' | ')); });
    var sandboxed = document.createElement('iframe');
    sandboxed.sandbox = 'allow-scripts';
    sandboxed.srcdoc = )" + ScriptString(kProbe) +
                                           R"(;
    document.body.appendChild(sandboxed);
  </script>)" + frameElements + "</body></html>");
  const std::vector<std::string> sources = {"own", "web", "outside", "escaped", "srcdoc"};
  std::map<std::string, std::string> read;
  ASSERT_TRUE(RunUntil([&] {
    for (const auto& event : WindowOf(view).events)
      for (const auto& source : sources)
        if (event.rfind("dialog " + source + " ", 0) == 0) read[source] = event.substr(8 + source.size());
    // Ends only once all five sources have answered; a source answering twice just overwrites its
    // entry.
    return read.size() == sources.size();
  })) << read.size()
      << " of the frames answered";
  const std::string catalogues = installation.ReadFile("update.xml"), info = installation.ReadFile("update_info.xml");
  EXPECT_EQ(read["own"], "200:" + catalogues + " | 200:" + info + " | 200:" + catalogues + " | 200:" + info);
  // Each frame reports its fetch, its XHR, the worker's fetch and the worker's XHR, hence four
  // refusals per frame.
  for (const auto& source : {"web", "outside", "escaped", "srcdoc"}) EXPECT_EQ(read[source], "refused | refused | refused | refused") << source;
}

}  // namespace
}  // namespace wendrake
