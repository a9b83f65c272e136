#include "app/shell/preview_scheme.h"

#include <libsoup/soup.h>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "app/services/preview_server.h"

namespace vellumtide {
namespace {

// Whether WebKit still wants the answer to one request. WebKit holds the
// only reference on a request until it is answered or until the page stops
// it (an image that left the page, a page that closed); the responder holds
// none, so the request's end marks it gone. Set on the UI thread, read by
// workers.
struct RequestWatch {
  std::atomic<bool> gone{false};
};

void on_request_gone(gpointer data, GObject*) {
  auto* watch = static_cast<std::shared_ptr<RequestWatch>*>(data);
  (*watch)->gone.store(true, std::memory_order_relaxed);
  delete watch;
}

// One finished reply on its way to the UI thread.
struct Reply {
  WebKitURISchemeRequest* request;  // WebKit's; valid while the watch says so
  std::shared_ptr<RequestWatch> watch;
  PreviewResponse response;
};

gboolean finish_on_ui_thread(gpointer data) {
  Reply& reply = *static_cast<Reply*>(data);
  // A request the page has stopped takes no answer; the check and the answer
  // both run on the UI thread, where the request ends.
  if (reply.watch->gone.load(std::memory_order_relaxed)) return G_SOURCE_REMOVE;
  PreviewResponse& response = reply.response;
  // The body moves into the stream without a copy.
  auto* body = new std::vector<uint8_t>(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer v) { delete static_cast<std::vector<uint8_t>*>(v); },
                                             body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(answer, value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(reply.request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
  return G_SOURCE_REMOVE;
}

void release_reply(gpointer data) { delete static_cast<Reply*>(data); }

// Answers a WebKit request from any thread by handing the reply to the UI
// thread. A responder dropped without an answer (a job that never ran to its
// end) answers 500, so that the page never waits for an image forever. When
// the window closes, the loop ends and the process exits: replies still on
// their way are dropped with it.
class SchemeResponder final : public PreviewResponder {
 public:
  // UI thread.
  explicit SchemeResponder(WebKitURISchemeRequest* request)
      : request_(request), watch_(std::make_shared<RequestWatch>()) {
    g_object_weak_ref(G_OBJECT(request), on_request_gone, new std::shared_ptr<RequestWatch>(watch_));
  }
  ~SchemeResponder() override {
    if (request_) {
      post(PreviewResponse{500,
                           {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}},
                           {'n', 'o', ' ', 'r', 'e', 'p', 'l', 'y'}});
    }
  }
  SchemeResponder(const SchemeResponder&) = delete;
  SchemeResponder& operator=(const SchemeResponder&) = delete;

  void respond(PreviewResponse response) override {
    if (request_) post(std::move(response));
  }

  bool abandoned() const override { return watch_->gone.load(std::memory_order_relaxed); }

 private:
  void post(PreviewResponse response) {
    auto* reply = new Reply{std::exchange(request_, nullptr), watch_, std::move(response)};
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, finish_on_ui_thread, reply, release_reply);
  }

  WebKitURISchemeRequest* request_;  // until the answer is posted
  std::shared_ptr<RequestWatch> watch_;
};

}  // namespace

void call_preview_protocol(WebKitURISchemeRequest* request, gpointer app_handle) {
  auto* app = static_cast<AppHandlePtr*>(app_handle);
  preview_protocol(*app, webkit_uri_scheme_request_get_uri(request), std::make_unique<SchemeResponder>(request));
}

void register_preview_scheme(WebKitWebContext* context, AppHandlePtr app) {
  webkit_web_context_register_uri_scheme(
      context, "ts", call_preview_protocol, new AppHandlePtr(std::move(app)),
      [](gpointer data) { delete static_cast<AppHandlePtr*>(data); });
}

}  // namespace vellumtide
