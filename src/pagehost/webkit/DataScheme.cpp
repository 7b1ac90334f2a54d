#include "pagehost/webkit/DataScheme.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "pagehost/wire/PageAccess.h"
#include "platform/AtomicFile.h"

namespace wendrake {
namespace {

constexpr char kFilterKey[] = "wendrake-catalogue-filter";

struct Catalogues {
  const Installation& installation;
  std::string uiFolderUri;
};

void Refuse(WebKitURISchemeRequest* request, int code, const char* text) {
  g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, code, text);
  webkit_uri_scheme_request_finish_error(request, error);
}

// The request names no frame: the view's filter has already stopped those that are
// no installation pages, so the top page alone is left to check here.
void Serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& catalogues = *static_cast<const Catalogues*>(data);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  if (!page || !g_object_get_data(G_OBJECT(view), kFilterKey) || !wire::IsPageAllowed(page, catalogues.uiFolderUri, ""))
    return Refuse(request, G_IO_ERROR_PERMISSION_DENIED, "not for this page");
  const std::string path = webkit_uri_scheme_request_get_path(request);
  std::filesystem::path file;
  if (path == "/update.xml") file = catalogues.installation.ReferenceCatalogPath();
  if (path == "/update_info.xml") file = catalogues.installation.CatalogPath();
  const auto bytes = file.empty() ? std::nullopt : ReadWholeFile(file);
  if (!bytes) return Refuse(request, G_IO_ERROR_NOT_FOUND, "no such catalogue");
  g_autoptr(GBytes) content = g_bytes_new(bytes->data(), bytes->size());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(content);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
  webkit_uri_scheme_response_set_content_type(response, "application/xml");
  // The pages are file addresses, whose origin WebKit sends as "null".
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "null");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

// The text matched literally by a content rule's regular expression.
std::string RegexQuoted(std::string_view text) {
  std::string quoted;
  for (const char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) quoted += '\\';
    quoted += c;
  }
  return quoted;
}

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') json += '\\';
    json += c;
  }
  return json + "\"";
}

// Every load of the scheme is blocked but for frames whose own address lies below
// the UI folder; an escaped slash could lead such an address out of it.
std::string FrameRules(const std::string& uiFolderUri) {
  const std::string scheme = JsonString("^" + std::string(kDataScheme) + ":");
  const std::string folder = JsonString("^" + RegexQuoted(uiFolderUri));
  return "[{\"trigger\": {\"url-filter\": " + scheme + ", \"unless-frame-url\": [" + folder +
         "], \"frame-url-filter-is-case-sensitive\": true}, \"action\": {\"type\": \"block\"}},"
         " {\"trigger\": {\"url-filter\": " +
         scheme + ", \"if-frame-url\": [\"%2f\"]}, \"action\": {\"type\": \"block\"}}]";
}

// WebKit compiles rules only through a store on disk and answers on the main loop;
// the views need the filter before their first page, so this waits for it. The
// store is the process's own, so no other process's rules can take its place.
WebKitUserContentFilter* CompileFilter(const std::string& rules) {
  g_autoptr(GError) error = nullptr;
  g_autofree gchar* folder = g_dir_make_tmp("wendrake-filter-XXXXXX", &error);
  if (!folder) {
    g_warning("the catalogues' frame filter: %s", error->message);
    return nullptr;
  }
  g_autoptr(WebKitUserContentFilterStore) store = webkit_user_content_filter_store_new(folder);
  g_autoptr(GBytes) source = g_bytes_new(rules.data(), rules.size());
  struct Wait {
    bool done = false;
    WebKitUserContentFilter* filter = nullptr;
  } wait;
  webkit_user_content_filter_store_save(
      store, "installation-frames", source, nullptr,
      +[](GObject* object, GAsyncResult* result, gpointer data) {
        auto& wait = *static_cast<Wait*>(data);
        g_autoptr(GError) error = nullptr;
        wait.filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(object), result, &error);
        if (error) g_warning("the catalogues' frame filter: %s", error->message);
        wait.done = true;
      },
      &wait);
  while (!wait.done) g_main_context_iteration(nullptr, TRUE);
  // The compiled rules are mapped already; the files may go.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return wait.filter;
}

}  // namespace

WebKitUserContentFilter* ServeCatalogues(WebKitWebContext* context, const Installation& installation, const std::string& uiFolderUri) {
  webkit_web_context_register_uri_scheme(
      context, kDataScheme, Serve, new Catalogues{installation, uiFolderUri}, +[](gpointer data) { delete static_cast<Catalogues*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kDataScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, kDataScheme);
  return CompileFilter(FrameRules(uiFolderUri));
}

void LetInstallationFramesReadCatalogues(WebKitWebView* view, WebKitUserContentFilter* filter) {
  if (!filter) return;
  webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(view), filter);
  g_object_set_data(G_OBJECT(view), kFilterKey, GINT_TO_POINTER(1));
}

}  // namespace wendrake
