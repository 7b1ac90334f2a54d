#pragma once
// An http:// server on 127.0.0.1 that answers every path with one page, for tests
// that need a page of another origin than the installation's files.
#include <libsoup/soup.h>

#include <string>

namespace wendrake::testing {

class LoopbackPageServer {
 public:
  explicit LoopbackPageServer(std::string page) : page_(std::move(page)), server_(soup_server_new(nullptr, nullptr)) {
    soup_server_add_handler(
        server_, nullptr,
        +[](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
          const auto& page = static_cast<LoopbackPageServer*>(data)->page_;
          soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
          soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, page.data(), page.size());
        },
        this, nullptr);
    g_autoptr(GError) error = nullptr;
    if (soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      GSList* uris = soup_server_get_uris(server_);
      if (uris) address_ = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data))) + "/";
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
  }
  ~LoopbackPageServer() { g_clear_object(&server_); }
  LoopbackPageServer(const LoopbackPageServer&) = delete;
  LoopbackPageServer& operator=(const LoopbackPageServer&) = delete;

  // "http://127.0.0.1:<port>/", or empty when the server could not listen.
  const std::string& Address() const { return address_; }

 private:
  std::string page_;
  SoupServer* server_;
  std::string address_;
};

}  // namespace wendrake::testing
