/*
 * Builds a self-contained error page, styled inline, to be loaded in place of a page that failed,
 * and decides which load failures deserve one.
 */
#include "pagehost/webkit/LoadErrorPage.h"

#include <webkit2/webkit2.h>

namespace wendrake {
namespace {

// Null becomes an empty string; markup escaping keeps an address or message containing < or & from
// turning into page markup.
std::string Escaped(const char* text) {
  g_autofree gchar* escaped = g_markup_escape_text(text ? text : "", -1);
  return escaped;
}

}  // namespace

// Either argument may be null, and the address line or the detail paragraph then stays empty.
std::string LoadErrorPage(const char* address, const GError* error) {
  return "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>页面无法打开</title><style>"
         "html,body{margin:0;height:100%;background:#1f2329;color:#e8e8e8;font:14px sans-serif}"
         "main{padding:28px 24px}h1{font-size:18px;margin:0 0 12px}p{margin:8px 0;overflow-wrap:anywhere}"
         ".detail{color:#a9b0b8;font-size:12px}</style></head><body><main role=\"alert\">"
         "<h1>页面无法打开</h1>"
         "<p>无法打开 " + Escaped(address) + "。</p>"
         "<p>请检查网络连接或程序的安装是否完整，稍后再试。</p>"
         "<p>按 Esc 键关闭此窗口。</p>"
         "<p class=\"detail\">" + Escaped(error ? error->message : "") + "</p>"
         "</main></body></html>";
}

// Any other error, including a null one, counts as a failure to show, and LoadFailed replaces the
// page.
bool IsLoadFailureToShow(const GError* error) {
  return !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
         !g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) &&
         !g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

}  // namespace wendrake
