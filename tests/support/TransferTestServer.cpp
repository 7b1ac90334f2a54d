#include "support/TransferTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace wendrake::testing {
namespace {

// A reply written by hand on the connection taken from the server, so it can
// break the rules libsoup keeps. Deletes itself when its writing ends.
class RawReply {
 public:
  RawReply(GIOStream* connection, GCancellable* cancellable, const Reply& reply)
      : connection_(connection), cancellable_(G_CANCELLABLE(g_object_ref(cancellable))), reply_(reply) {
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\nConnection: close\r\n";
    if (reply.kind == Reply::Kind::Truncated) head += "Content-Length: " + std::to_string(2 * reply.body.size()) + "\r\n";
    if (reply.kind == Reply::Kind::Trickle || reply.kind == Reply::Kind::Stall)
      head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    pending_ = head + "\r\n";
    if (reply.kind == Reply::Kind::Truncated) pending_ += reply.body;
    Write();
  }

  ~RawReply() {
    if (timer_) g_source_remove(timer_);
    g_io_stream_close(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_object_unref(cancellable_);
  }

 private:
  void Write() {
    g_output_stream_write_all_async(g_io_stream_get_output_stream(connection_), pending_.data(), pending_.size(), G_PRIORITY_DEFAULT, cancellable_,
                                    OnWritten, this);
  }

  static void OnWritten(GObject* stream, GAsyncResult* result, gpointer self) {
    auto* reply = static_cast<RawReply*>(self);
    if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, nullptr)) return delete reply;
    reply->Next();
  }

  void Next() {
    switch (reply_.kind) {
      case Reply::Kind::Endless: pending_.assign(16 * 1024, 'e'); return Write();
      case Reply::Kind::Trickle:
        if (sent_ >= reply_.body.size()) return delete this;
        timer_ = g_timeout_add(20, OnTrickle, this);
        return;
      case Reply::Kind::Stall: return Park();
      default: delete this;
    }
  }

  static gboolean OnTrickle(gpointer self) {
    auto* reply = static_cast<RawReply*>(self);
    reply->timer_ = 0;
    if (g_cancellable_is_cancelled(reply->cancellable_)) {
      delete reply;
      return G_SOURCE_REMOVE;
    }
    reply->pending_ = reply->reply_.body.substr(reply->sent_, 16);
    reply->sent_ += reply->pending_.size();
    reply->Write();
    return G_SOURCE_REMOVE;
  }

  // Waits until the client goes or the server ends.
  void Park() {
    g_input_stream_read_async(g_io_stream_get_input_stream(connection_), drain_, sizeof drain_, G_PRIORITY_DEFAULT, cancellable_, OnDrained, this);
  }

  static void OnDrained(GObject* stream, GAsyncResult* result, gpointer self) {
    auto* reply = static_cast<RawReply*>(self);
    if (g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr) <= 0) return delete reply;
    reply->Park();
  }

  GIOStream* connection_;
  GCancellable* cancellable_;
  Reply reply_;
  std::string pending_;
  std::size_t sent_ = 0;
  guint timer_ = 0;
  char drain_[1024];
};

// Made for these tests and signed by itself, so no system's authority knows it.
constexpr char kSelfSigned[] = R"(-----BEGIN CERTIFICATE-----
MIIBjzCCATagAwIBAgIUDbYlEooMPfnqls9lgCAe6+NJk80wCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxMjEzMjQzOFoYDzIxMjYxMTE4
MTMyNDM4WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAARdCKnVJJ3AIzrla48H0xpFknq4eoZFq8CYumKfgiWZIe4QcU2SsMEl
78Pea6/2dn/HZb2+3LEZMkLpPhWlw+0Bo2QwYjAdBgNVHQ4EFgQUc7fuQX5vellK
uckPiT3FdQ+Z5VgwHwYDVR0jBBgwFoAUc7fuQX5vellKuckPiT3FdQ+Z5VgwDwYD
VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0cAMEQC
IER8xNSt1W3T/bDLLhHvyreMRECBg8jreYQHG7LXBYl4AiBOaUe9CFIYbaBrbpSn
3u2LVv9NVKRPMNEhw2ra5RE5Ww==
-----END CERTIFICATE-----
-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgWn/1xC2c40XgNStd
WPuFniHa8e8DojKy7qO3AxrhLGahRANCAARdCKnVJJ3AIzrla48H0xpFknq4eoZF
q8CYumKfgiWZIe4QcU2SsMEl78Pea6/2dn/HZb2+3LEZMkLpPhWlw+0B
-----END PRIVATE KEY-----)";

SoupServer* NewServer(TransferTestServer::Scheme scheme) {
  if (scheme == TransferTestServer::Scheme::Http) return soup_server_new(nullptr, nullptr);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GTlsCertificate) certificate = g_tls_certificate_new_from_pem(kSelfSigned, -1, &error);
  if (!certificate) ADD_FAILURE() << error->message;
  return soup_server_new("tls-certificate", certificate, nullptr);
}

}  // namespace

TransferTestServer::TransferTestServer(Scheme scheme) : server_(NewServer(scheme)), raw_(g_cancellable_new()) {
  soup_server_add_handler(server_, nullptr, Handle, this, nullptr);
  g_autoptr(GError) error = nullptr;
  const bool https = scheme == Scheme::HttpsSelfSigned;
  const auto options = static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_IPV4_ONLY | (https ? SOUP_SERVER_LISTEN_HTTPS : 0));
  if (!soup_server_listen_local(server_, 0, options, &error)) ADD_FAILURE() << error->message;
  GSList* uris = soup_server_get_uris(server_);
  if (uris) base_ = std::string(https ? "https" : "http") + "://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

TransferTestServer::~TransferTestServer() {
  if (release_) g_source_remove(release_);
  ReleaseHeld();
  g_cancellable_cancel(raw_);
  soup_server_disconnect(server_);
  g_object_unref(server_);
  g_object_unref(raw_);
}

std::string TransferTestServer::Address(const std::string& path) const { return base_ + path; }

void TransferTestServer::Serve(const std::string& path, std::vector<Reply> replies) { replies_[path] = std::move(replies); }

int TransferTestServer::Requests(const std::string& path) const {
  const auto it = times_.find(path);
  return it == times_.end() ? 0 : static_cast<int>(it->second.size());
}

void TransferTestServer::Handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
  auto* self = static_cast<TransferTestServer*>(data);
  std::vector<gint64>& times = self->times_[path];
  times.push_back(g_get_monotonic_time());
  const auto it = self->replies_.find(path);
  if (it == self->replies_.end() || it->second.empty()) {
    soup_server_message_set_status(message, 404, nullptr);
    return;
  }
  const Reply& reply = it->second[std::min(times.size(), it->second.size()) - 1];
  switch (reply.kind) {
    case Reply::Kind::Whole:
    case Reply::Kind::Held: {
      soup_server_message_set_status(message, reply.status, nullptr);
      SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
      for (const auto& [name, value] : reply.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
      soup_server_message_set_response(message, "application/octet-stream", SOUP_MEMORY_COPY, reply.body.data(), reply.body.size());
      if (reply.kind == Reply::Kind::Held) self->Hold(message);
      return;
    }
    default: new RawReply(soup_server_message_steal_connection(message), self->raw_, reply);
  }
}

void TransferTestServer::Hold(SoupServerMessage* message) {
  soup_server_message_pause(message);
  held_.push_back(SOUP_SERVER_MESSAGE(g_object_ref(message)));
  mostHeld_ = std::max(mostHeld_, static_cast<int>(held_.size()));
  // A moment's grace before answering, so requests beyond the limit would be seen.
  if (static_cast<int>(held_.size()) == group_ && !release_)
    release_ = g_timeout_add(
        50,
        [](gpointer self) -> gboolean {
          static_cast<TransferTestServer*>(self)->release_ = 0;
          static_cast<TransferTestServer*>(self)->ReleaseHeld();
          return G_SOURCE_REMOVE;
        },
        this);
}

void TransferTestServer::ReleaseHeld() {
  for (SoupServerMessage* message : held_) {
    soup_server_message_unpause(message);
    g_object_unref(message);
  }
  held_.clear();
}

}  // namespace wendrake::testing
