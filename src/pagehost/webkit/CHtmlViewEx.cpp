/*
 * Hosts one WebKit view inside a GTK container and relays native calls to the page's functions
 * through the environment's page channel. CreateInWindow makes the view, connects its load and
 * process signals and attaches the page id to the channel; the destructor undoes these steps. Load
 * signals keep the loading_, hasDocument_ and loadError_ flags that AwaitLoaded, RefreshDocument
 * and NotifyPage consult, and they swap a failed load for a local error page. Calls need a
 * captured document_ first, which RefreshDocument sets. After a crashed web process is reloaded,
 * the kept calls are replayed into the new page.
 */
#include "pagehost/webkit/CHtmlViewEx.h"

#include <filesystem>

#include "core/Text.h"
#include "pagehost/webkit/CDocControlSite.h"
#include "pagehost/webkit/DataScheme.h"
#include "pagehost/webkit/LoadErrorPage.h"

namespace wendrake {
namespace {

// Upper bound of AwaitLoaded's nested loop: 10000 ms, so a page that never finishes holds the
// caller ten seconds at most.
constexpr guint kPageLoadWaitMs = 10000;

}  // namespace

CHtmlViewEx::CHtmlViewEx(WebViewEnvironment& environment, IPlainMessageBox& messageBox) : environment_(environment), messageBox_(messageBox) {}

CHtmlViewEx::~CHtmlViewEx() {
  // Nothing was created, because CreateInWindow failed or was never called.
  if (!webView_) return;
  // Detached first, so calls the page makes while the view goes down find no endpoint.
  environment_.Channel().Detach(webkit_web_view_get_page_id(webView_));
  // Both signal sets are cut before the widget is destroyed, so no handler runs with this object
  // or site_ after they are gone.
  g_signal_handlers_disconnect_by_data(webView_, this);
  g_signal_handlers_disconnect_by_data(webView_, site_);
  delete site_;
  // A page in an endless loop would keep its web process busy for a while after
  // the view has gone.
  if (environment_.EndsWebProcessesWithTheirViews()) webkit_web_view_terminate_web_process(webView_);
  // Destroying removes the view from the host container; the reference taken by g_object_ref_sink
  // in CreateInWindow is dropped just after.
  gtk_widget_destroy(GTK_WIDGET(webView_));
  g_clear_object(&webView_);
}

bool CHtmlViewEx::CreateInWindow(unsigned controlId, IViewHost& host) {
  // A second call, or a host whose widget is no container, returns false before any member is set.
  if (webView_ || !GTK_IS_CONTAINER(host.Widget())) return false;
  controlId_ = controlId;
  host_ = &host;
  // g_object_ref_sink makes this object own the floating view, so it survives gtk_container_add
  // and is released only in the destructor.
  webView_ = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", environment_.Context(), nullptr)));
  gtk_widget_set_name(GTK_WIDGET(webView_), ("view-" + std::to_string(controlId)).c_str());
  // The pages are small and local: compositing them on the GPU would cost every
  // web process a GL context (about 17 MB of the start-up memory here) and time.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(webView_), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  LetInstallationFramesReadCatalogues(webView_, environment_.CatalogueFilter());
  site_ = new CDocControlSite(*this);
  g_signal_connect(webView_, "load-changed", G_CALLBACK(LoadChanged), this);
  g_signal_connect(webView_, "load-failed", G_CALLBACK(LoadFailed), this);
  g_signal_connect(webView_, "web-process-terminated", G_CALLBACK(WebProcessTerminated), this);
  // The page id exists only once the view does; GetExternal may return null, and the channel then
  // answers the page's calls with E_FAIL.
  environment_.Channel().Attach(webkit_web_view_get_page_id(webView_), GetExternal());
  gtk_container_add(GTK_CONTAINER(host.Widget()), GTK_WIDGET(webView_));
  gtk_widget_show(GTK_WIDGET(webView_));
  return true;
}

void CHtmlViewEx::Navigate(const std::string& address) {
  if (!webView_) return;
  if (address.find("://") != std::string::npos) {
    webkit_web_view_load_uri(webView_, address.c_str());
    return;
  }
  g_autofree gchar* uri = g_filename_to_uri(std::filesystem::absolute(address).c_str(), nullptr, nullptr);
  // A path that cannot become a URI is dropped without a message.
  if (!uri) return;
  loading_ = true;
  webkit_web_view_load_uri(webView_, uri);
}

void CHtmlViewEx::LoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<CHtmlViewEx*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    self->loading_ = true;
    // Read before clearing: the start of the error page's own load keeps loadError_ true, while
    // any other new load clears it.
    self->loadError_ = self->loadingErrorPage_;
    self->loadingErrorPage_ = false;
    self->OnNavigationStarting();
  }
  // From the commit on, RefreshDocument may try to capture the page.
  if (event == WEBKIT_LOAD_COMMITTED) self->hasDocument_ = true;
  if (event == WEBKIT_LOAD_FINISHED) {
    // Captured before clearing, so only the first finished load after a crash replays the kept
    // calls, and it does so after OnDocumentComplete.
    const bool recovered = self->reloading_;
    self->reloading_ = false;
    self->loading_ = false;
    self->OnDocumentComplete();
    if (recovered) self->RetellAfterRecovery();
  }
}

gboolean CHtmlViewEx::LoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* address, GError* error, gpointer data) {
  // Returning FALSE leaves loads stopped on purpose to WebKit's own handling.
  if (!IsLoadFailureToShow(error)) return FALSE;
  auto* self = static_cast<CHtmlViewEx*>(data);
  self->loadError_ = true;
  self->loadingErrorPage_ = true;
  // Returning TRUE stops WebKit's default error page; the replacement loads under the failed
  // address, and its LOAD_STARTED finds loadingErrorPage_ set.
  webkit_web_view_load_alternate_html(view, LoadErrorPage(address, error).c_str(), address, nullptr);
  return TRUE;
}

// A page whose web process crashed or was killed comes back in a new one; a page
// that takes its new process down again before it has loaded stays down.
void CHtmlViewEx::WebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  auto* self = static_cast<CHtmlViewEx*>(data);
  // Ended by the program itself, which is ending.
  if (self->environment_.EndsWebProcessesWithTheirViews()) return;
  // One reload per crash: a process that dies again before LOAD_FINISHED clears reloading_ is not
  // reloaded.
  if (self->reloading_) return;
  self->reloading_ = true;
  webkit_web_view_reload(view);
}

void CHtmlViewEx::AwaitLoaded() {
  // Returns at once when nothing is loading.
  if (!webView_ || !loading_) return;
  bool late = false;
  const guint timeout = g_timeout_add(
      kPageLoadWaitMs,
      +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        // The source removes itself after firing, which is why the late case skips g_source_remove
        // below; otherwise removing it keeps it from writing to the stack flag after return.
        return G_SOURCE_REMOVE;
      },
      &late);
  while (loading_ && !late && !(host_ && host_->Closing())) g_main_context_iteration(nullptr, TRUE);
  if (!late) g_source_remove(timeout);
}

bool CHtmlViewEx::RefreshDocument() {
  if (!webView_ || !hasDocument_) return false;
  if (CaptureDocument()) return true;
  ShowMessage(u"Failed to get HTML document COM object");
  return false;
}

bool CHtmlViewEx::CaptureDocument() {
  // Cleared first, so that a failed capture leaves CallPageFunction answering E_FAIL instead of
  // calling an earlier page.
  document_ = 0;
  const std::uint64_t page = webkit_web_view_get_page_id(webView_);
  // Connected means the page's web process has greeted the channel under this page id.
  if (!environment_.Channel().IsConnected(page)) return false;
  document_ = page;
  return true;
}

HRESULT CHtmlViewEx::CallPageFunction(std::u16string_view function, const std::vector<std::u16string>& arguments) {
  // With no captured document nothing is sent, and the result is E_FAIL.
  return document_ ? environment_.Channel().CallPageFunction(document_, std::u16string(function), arguments) : E_FAIL;
}

bool CHtmlViewEx::CallPageScript(std::u16string_view function, const std::vector<std::u16string>& arguments) {
  return ReportFailure(CallPageFunction(function, arguments));
}

bool CHtmlViewEx::CallOptionalPageScript(std::u16string_view function, const std::vector<std::u16string>& arguments) {
  const HRESULT code = CallPageFunction(function, arguments);
  // DISP_E_UNKNOWNNAME means the page lacks the function, so the result is false without a
  // message; any other failure is shown.
  return code != DISP_E_UNKNOWNNAME && ReportFailure(code);
}

bool CHtmlViewEx::CallOptionalPageScriptKeptAcrossRecovery(std::u16string_view function, const std::vector<std::u16string>& arguments) {
  // Keyed by function name: a later call overwrites earlier arguments, and the entry is stored
  // even if this call fails.
  kept_[std::u16string(function)] = arguments;
  return CallOptionalPageScript(function, arguments);
}

bool CHtmlViewEx::NotifyPage(std::u16string_view function, const std::vector<std::u16string>& arguments) {
  // No message box for news: a page between loads, or whose web process went, misses it.
  if (!webView_ || !hasDocument_ || !CaptureDocument()) return false;
  const HRESULT code = CallPageFunction(function, arguments);
  // Missing functions are not logged; other failures are, with the code in hex.
  if (code != S_OK && code != DISP_E_UNKNOWNNAME) g_warning("page %" G_GUINT64_FORMAT ": %s not called (0x%08x)", document_, ToUtf8(function).c_str(), static_cast<unsigned>(code));
  return code == S_OK;
}

void CHtmlViewEx::RetellAfterRecovery() {
  if (kept_.empty() || !RefreshDocument()) return;
  // Replayed in std::map key order, sorted by function name, not in the order the calls were first
  // made; a failed refresh shows its message and replays nothing.
  for (const auto& [function, arguments] : kept_) CallOptionalPageScript(function, arguments);
}

bool CHtmlViewEx::ReportFailure(HRESULT code) const {
  if (code == S_OK) return true;
  // E_FAIL covers three cases: no captured document, a page that did not answer before the
  // deadline, and a connection that closed.
  if (code == E_FAIL) {
    ShowMessage(u"函数GetJScrip调用失败！");
    return false;
  }
  const std::u16string_view text = SystemText(code);
  // Codes without system text get the fixed fallback message.
  ShowMessage(text.empty() ? u"FormatMessage Netive Error" : text);
  return false;
}

bool CHtmlViewEx::CallPageScript(std::u16string_view function, std::u16string_view argument) {
  return CallPageScript(function, std::vector<std::u16string>{std::u16string(argument)});
}

bool CHtmlViewEx::CallPageScript(std::u16string_view function, std::u16string_view first, std::u16string_view second) {
  return CallPageScript(function, std::vector<std::u16string>{std::u16string(first), std::u16string(second)});
}

HRESULT CHtmlViewEx::ShowContextMenu(int menuKind) {
  // With the default mode 3, a text selection gets S_FALSE and every other kind gets
  // ShowCustomContextMenu's result. Mode 0 returns S_OK for all kinds, mode 2 returns S_FALSE only
  // for control and text-select, and any other mode returns S_FALSE.
  switch (ContextMenuMode) {
    case 0: return S_OK;
    case 2: return menuKind == kMenuControl || menuKind == kMenuTextSelect ? S_FALSE : S_OK;
    case 3: return menuKind == kMenuTextSelect ? S_FALSE : ShowCustomContextMenu();
    default: return S_FALSE;
  }
}

// Before the view exists, the box has no parent widget.
void CHtmlViewEx::ShowMessage(std::u16string_view text) const { messageBox_.Show(webView_ ? GTK_WIDGET(webView_) : nullptr, text); }

}  // namespace wendrake
