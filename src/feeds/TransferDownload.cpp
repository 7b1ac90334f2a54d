/*
 * Drives one download through a chain of asynchronous steps on the thread-default main context, as
 * a Download object that owns itself. Begin checks the address and creates the temporary file.
 * StartAttempt resets the per-attempt state, sets the deadline and rate timers, and either sends a
 * GET (with redirects followed in Answered) or opens a local file. ReadNext and OnRead then loop
 * chunk by chunk through Received, which bounds, hashes and writes the bytes. Every attempt ends
 * in EndAttempt, which either pauses and retries or calls End; End builds the result, deletes the
 * object and calls done.
 */
#include "feeds/TransferDownload.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "feeds/Sha256.h"
#include "feeds/TransferRetry.h"

namespace wendrake {
namespace {

// Progress is reported at most once every 100 ms.
constexpr gint64 kProgressInterval = G_USEC_PER_SEC / 10;
// The size of each read and of buffer_.
constexpr std::size_t kChunk = 64 * 1024;

constexpr auto kUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

bool IsHttp(GUri* uri) {
  const char* scheme = g_uri_get_scheme(uri);
  return g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0;
}

// On the thread-default context, where libsoup runs the download's steps too.
GSource* Schedule(GSource* source, GSourceFunc callback, gpointer data) {
  // There is no destroy notify, so the source never frees data.
  g_source_set_callback(source, callback, data, nullptr);
  g_source_attach(source, g_main_context_get_thread_default());
  // The returned reference belongs to the caller, and the context holds its own. Unschedule drops
  // the caller's reference.
  return source;
}

GSource* After(TransferLimits::Duration delay, GSourceFunc callback, gpointer data) {
  // The count is taken as milliseconds, and negative delays become 0.
  return Schedule(g_timeout_source_new(static_cast<guint>(std::max<TransferLimits::Duration::rep>(delay.count(), 0))), callback, data);
}

// Destroying the source keeps its callback from running again. Nulling the pointer makes a
// repeated call do nothing.
void Unschedule(GSource*& source) {
  if (!source) return;
  g_source_destroy(source);
  g_clear_pointer(&source, g_source_unref);
}

// 304 is not in this list and is not a success, so it ends as ServerError.
bool IsRedirect(unsigned status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// Owns itself from StartDownload until done has been called. At most one
// asynchronous step is pending at a time, and it always comes back (cancelled
// when need be) before the download ends.
class Download {
 public:
  Download(SoupSession* session, DownloadRequest request, GCancellable* cancellable, TransferProgress progress, DownloadDone done)
      : session_(SOUP_SESSION(g_object_ref(session))),
        request_(std::move(request)),
        outer_(cancellable ? G_CANCELLABLE(g_object_ref(cancellable)) : nullptr),
        progress_(std::move(progress)),
        done_(std::move(done)) {}

  // The attempt's timers, message and stream are already released by EndAttempt or were never
  // made, whenever End deletes the object.
  ~Download() {
    Unschedule(outerWatch_);
    Unschedule(pause_);
    g_clear_object(&outer_);
    g_clear_object(&session_);
    g_clear_pointer(&uri_, g_uri_unref);
  }

  void Begin() {
    // End deletes the object, so each path that ends returns at once. Nothing has been created yet
    // at this point.
    if (outer_ && g_cancellable_is_cancelled(outer_)) return End(TransferError::Cancelled, "cancelled before it began");
    g_autoptr(GUri) uri = g_uri_parse(request_.address.c_str(), kUriFlags, nullptr);
    if (!uri || (!IsHttp(uri) && g_ascii_strcasecmp(g_uri_get_scheme(uri), "file") != 0)) return End(TransferError::BadAddress, {});
    // This decides between HTTP and GIO file reading, and whether failures are retried.
    remote_ = IsHttp(uri);
    std::optional<TransferFile> file = TransferFile::Create(request_.folder);
    if (!file) return End(TransferError::WriteFailed, request_.folder.string());
    file_ = std::move(*file);
    // Watched from the loop, not from the cancel call: the download may end at once.
    if (outer_) outerWatch_ = Schedule(g_cancellable_source_new(outer_), G_SOURCE_FUNC(OnOuterCancelled), this);
    StartAttempt();
  }

 private:
  // During a retry pause no step is pending, so the download can end here. Otherwise the pending
  // step is cancelled and ends through Failed with the Cancelled reason.
  static gboolean OnOuterCancelled(GCancellable*, gpointer self) {
    auto* download = static_cast<Download*>(self);
    // The watch fires only once; Unschedule nulls the pointer so the destructor does not destroy
    // the source again.
    Unschedule(download->outerWatch_);
    if (download->pause_) {
      download->End(TransferError::Cancelled, "cancelled");
    } else {
      download->Abort(TransferError::Cancelled);
    }
    return G_SOURCE_REMOVE;
  }

  void StartAttempt() {
    // Attempts count from 1; EndAttempt compares this count with maxRetries.
    ++attempts_;
    received_ = 0;
    windowStart_ = 0;
    declared_ = -1;
    redirects_ = 0;
    abort_ = TransferError::None;
    hash_ = Sha256();
    // Truncates the bytes of any earlier attempt, so the file and the hash start empty together.
    if (!file_.Rewind()) return End(TransferError::WriteFailed, file_.Path().string());
    // Each attempt starts over from the address asked for, not where it was sent.
    g_clear_pointer(&uri_, g_uri_unref);
    // uri_ may hold a redirect target from the last attempt.
    uri_ = g_uri_parse(request_.address.c_str(), kUriFlags, nullptr);
    // Each attempt gets a fresh cancellable, so aborting one attempt leaves the next alone.
    attempt_ = g_cancellable_new();
    // The deadline applies to each attempt, not to the whole download.
    deadline_ = After(request_.limits.deadline, OnDeadline, this);
    // The rate check repeats every rateWindow, with at least 1 ms between checks.
    rateCheck_ = After(std::max(request_.limits.rateWindow, TransferLimits::Duration(1)), OnRateCheck, this);
    if (remote_) return Send();
    g_autoptr(GFile) file = g_file_new_for_uri(request_.address.c_str());
    g_file_read_async(file, G_PRIORITY_DEFAULT, attempt_, OnFileOpened, this);
  }

  void Abort(TransferError reason) {
    // Only the first reason is kept. When there is no attempt under way, nothing happens.
    if (!attempt_ || abort_ != TransferError::None) return;
    abort_ = reason;
    g_cancellable_cancel(attempt_);
  }

  static gboolean OnDeadline(gpointer self) {
    auto* download = static_cast<Download*>(self);
    Unschedule(download->deadline_);
    download->Abort(TransferError::TimedOut);
    return G_SOURCE_REMOVE;
  }

  static gboolean OnRateCheck(gpointer self) {
    auto* download = static_cast<Download*>(self);
    const TransferLimits& limits = download->request_.limits;
    // For example, minimumRate 10000 with a 5000 ms window requires at least 50000 bytes in each
    // window.
    const std::int64_t least = limits.minimumRate * limits.rateWindow.count() / 1000;
    // Counts only the bytes received since the last check.
    if (download->received_ - download->windowStart_ < least) {
      Unschedule(download->rateCheck_);
      download->Abort(TransferError::TooSlow);
      return G_SOURCE_REMOVE;
    }
    download->windowStart_ = download->received_;
    return G_SOURCE_CONTINUE;
  }

  void Send() {
    // Releases the message of the previous redirect, if any.
    g_clear_object(&message_);
    message_ = soup_message_new_from_uri(SOUP_METHOD_GET, uri_);
    // Redirects are followed by hand so that each target's scheme and the redirect count can be
    // checked.
    soup_message_add_flags(message_, SOUP_MESSAGE_NO_REDIRECT);
    soup_session_send_async(session_, message_, G_PRIORITY_DEFAULT, attempt_, OnSent, this);
  }

  // An error of an asynchronous step: ours when we cancelled it.
  void Failed(GError* error, TransferError otherwise) {
    // A cancellation that Abort caused reports Abort's reason. A TLS failure reports Untrusted,
    // and any other error reports the caller's fallback.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && abort_ != TransferError::None) return EndAttempt(abort_, error->message);
    EndAttempt(error->domain == G_TLS_ERROR ? TransferError::Untrusted : otherwise, error->message);
  }

  static void OnFileOpened(GObject* source, GAsyncResult* result, gpointer self) {
    auto* download = static_cast<Download*>(self);
    g_autoptr(GError) error = nullptr;
    download->stream_ = G_INPUT_STREAM(g_file_read_finish(G_FILE(source), result, &error));
    if (!download->stream_) return download->Failed(error, TransferError::Unreachable);
    download->ReadNext();
  }

  static void OnSent(GObject* source, GAsyncResult* result, gpointer self) {
    auto* download = static_cast<Download*>(self);
    g_autoptr(GError) error = nullptr;
    download->stream_ = soup_session_send_finish(SOUP_SESSION(source), result, &error);
    if (!download->stream_) return download->Failed(error, TransferError::Unreachable);
    download->Answered();
  }

  void Answered() {
    const unsigned status = soup_message_get_status(message_);
    SoupMessageHeaders* headers = soup_message_get_response_headers(message_);
    // A redirect's body is dropped, and the next request goes to the Location resolved against the
    // current address.
    if (IsRedirect(status)) {
      g_clear_object(&stream_);
      const char* location = soup_message_headers_get_one(headers, "Location");
      g_autoptr(GUri) next = location ? g_uri_parse_relative(uri_, location, kUriFlags, nullptr) : nullptr;
      if (!next || !IsHttp(next)) return EndAttempt(TransferError::RedirectRefused, location ? location : "no Location");
      // For example, with maxRedirects 3 the fourth redirect fails.
      if (++redirects_ > request_.limits.maxRedirects) return EndAttempt(TransferError::TooManyRedirects, location);
      g_uri_unref(uri_);
      uri_ = g_steal_pointer(&next);
      return Send();
    }
    if (!SOUP_STATUS_IS_SUCCESSFUL(status)) {
      httpStatus_ = status;
      // Kept for EndAttempt, which may use it to set the retry pause.
      retryAfter_ = RetryAfter(status, soup_message_headers_get_one(headers, "Retry-After"));
      g_clear_object(&stream_);
      return EndAttempt(TransferError::ServerError, std::to_string(status));
    }
    httpStatus_ = status;
    // Only a fixed Content-Length is known in advance. A chunked body leaves declared_ at -1.
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
      declared_ = soup_message_headers_get_content_length(headers);
      // An oversized body is refused before any of it is read.
      if (declared_ > request_.limits.maxBytes) return EndAttempt(TransferError::TooLarge, "Content-Length " + std::to_string(declared_));
    }
    ReadNext();
  }

  void ReadNext() {
    // Asks for at most one byte beyond the limit, which is enough to detect an oversized body. For
    // example, with maxBytes 100 and 90 received, want is 11.
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(kChunk, request_.limits.maxBytes + 1 - received_));
    g_input_stream_read_async(stream_, buffer_.data(), want, G_PRIORITY_DEFAULT, attempt_, OnRead, this);
  }

  static void OnRead(GObject* source, GAsyncResult* result, gpointer self) {
    auto* download = static_cast<Download*>(self);
    g_autoptr(GError) error = nullptr;
    const gssize read = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    if (read < 0) return download->Failed(error, TransferError::Truncated);
    // A read of 0 means the end of the stream.
    if (read == 0) return download->BodyEnded();
    download->Received(static_cast<std::size_t>(read));
  }

  void Received(std::size_t size) {
    received_ += static_cast<std::int64_t>(size);
    if (received_ > request_.limits.maxBytes)
      return EndAttempt(TransferError::TooLarge, "over " + std::to_string(request_.limits.maxBytes) + " bytes");
    // The hash is updated before the write, so on success it covers exactly the bytes in the file.
    hash_.Update(std::string_view(buffer_.data(), size));
    if (!file_.Write(buffer_.data(), size)) return EndAttempt(TransferError::WriteFailed, file_.Path().string());
    // This progress is throttled, so the last bytes of a download may never be reported here.
    if (const gint64 now = g_get_monotonic_time(); progress_ && now - lastProgress_ >= kProgressInterval) {
      lastProgress_ = now;
      progress_(received_, Total());
    }
    ReadNext();
  }

  // libsoup ends a body cut short as cleanly as a whole one.
  void BodyEnded() {
    // An exact request must deliver all of maxBytes, even when no length was declared.
    if (request_.limits.exact && received_ < request_.limits.maxBytes)
      return EndAttempt(TransferError::Truncated, std::to_string(received_) + " of " + std::to_string(request_.limits.maxBytes) + " bytes");
    if (declared_ >= 0 && received_ < declared_)
      return EndAttempt(TransferError::Truncated, std::to_string(received_) + " of " + std::to_string(declared_) + " bytes");
    EndAttempt(TransferError::None, {});
  }

  std::int64_t Total() const { return request_.limits.exact ? request_.limits.maxBytes : declared_; }

  // Releases everything the attempt held. A retry then starts from a clean state.
  void EndAttempt(TransferError error, std::string detail) {
    Unschedule(deadline_);
    Unschedule(rateCheck_);
    g_clear_object(&stream_);
    g_clear_object(&message_);
    g_clear_object(&attempt_);
    // Outer cancellation overrides any other error.
    const bool cancelled = outer_ && g_cancellable_is_cancelled(outer_);
    // A local file does not get better by waiting.
    if (error == TransferError::None || cancelled || !remote_ || attempts_ > request_.limits.maxRetries || !IsRetried(error, httpStatus_))
      return End(cancelled ? TransferError::Cancelled : error, std::move(detail));
    pause_ = After(RetryPause(request_.limits, attempts_, retryAfter_), OnPauseOver, this);
    // A Retry-After value applies only to the pause that follows it.
    retryAfter_.reset();
  }

  static gboolean OnPauseOver(gpointer self) {
    auto* download = static_cast<Download*>(self);
    Unschedule(download->pause_);
    download->StartAttempt();
    return G_SOURCE_REMOVE;
  }

  void End(TransferError error, std::string detail) {
    DownloadResult result;
    result.error = error;
    result.httpStatus = httpStatus_;
    // For example "address: cause", or the address alone when there is no detail.
    result.detail = request_.address + (detail.empty() ? "" : ": " + detail);
    result.attempts = attempts_;
    result.length = received_;
    if (error == TransferError::None) {
      result.sha256 = hash_.HexDigest();
      if (file_.Finish()) {
        result.file = std::move(file_);
      } else {
        // The file stays in file_ and is removed when the object is deleted.
        result.error = TransferError::WriteFailed;
      }
    }
    // done is moved out before the delete, so the object is gone before the callback runs.
    DownloadDone done = std::move(done_);
    delete this;
    done(std::move(result));
  }

  SoupSession* session_;
  DownloadRequest request_;
  GCancellable* outer_;
  // Set while the outer cancellable is watched. It is cleared once the watch fires or the download
  // is deleted.
  GSource* outerWatch_ = nullptr;
  TransferProgress progress_;
  DownloadDone done_;
  bool remote_ = false;
  GUri* uri_ = nullptr;
  TransferFile file_;
  Sha256 hash_;
  int attempts_ = 0;
  // Kept across attempts, so the result carries the status of the last response.
  unsigned httpStatus_ = 0;
  std::optional<TransferLimits::Duration> retryAfter_;
  GSource* pause_ = nullptr;
  // Not reset between attempts, so the throttle carries over to a retry.
  gint64 lastProgress_ = 0;

  // The attempt under way.
  GCancellable* attempt_ = nullptr;
  TransferError abort_ = TransferError::None;
  GSource* deadline_ = nullptr;
  GSource* rateCheck_ = nullptr;
  SoupMessage* message_ = nullptr;
  GInputStream* stream_ = nullptr;
  int redirects_ = 0;
  // -1 until a fixed Content-Length arrives.
  std::int64_t declared_ = -1;
  std::int64_t received_ = 0;
  // The value of received_ at the last rate check.
  std::int64_t windowStart_ = 0;
  std::array<char, kChunk> buffer_;
};

}  // namespace

// The object is not owned by anyone; it deletes itself in End. Begin runs from an idle source, so
// done never runs inside this call.
void StartDownload(SoupSession* session, DownloadRequest request, GCancellable* cancellable, TransferProgress progress, DownloadDone done) {
  auto* download = new Download(session, std::move(request), cancellable, std::move(progress), std::move(done));
  g_source_unref(Schedule(
      g_idle_source_new(),
      [](gpointer download) -> gboolean {
        static_cast<Download*>(download)->Begin();
        return G_SOURCE_REMOVE;
      },
      download));
}

}  // namespace wendrake
