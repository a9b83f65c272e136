#include "app/shell/preview_scheme.h"

#include <libsoup/soup.h>

#include <memory>
#include <utility>
#include <vector>

#include "app/services/preview_server.h"

namespace vellumtide {
namespace {

// One finished reply on its way to the UI thread.
struct Reply {
  WebKitURISchemeRequest* request;  // owned reference
  PreviewResponse response;
};

void fail_request(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "internal error");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

gboolean finish_on_ui_thread(gpointer data) {
  Reply& reply = *static_cast<Reply*>(data);
  PreviewResponse& response = reply.response;
  // The body moves into the stream without a copy. Called by GLib: nothing
  // unwinds through it.
  std::vector<uint8_t>* body = nullptr;
  try {
    body = new std::vector<uint8_t>(std::move(response.body));
  } catch (...) {
    fail_request(reply.request);
    return G_SOURCE_REMOVE;
  }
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
  // A request whose page has gone meanwhile is stopped; WebKit ignores the
  // answer then.
  webkit_uri_scheme_request_finish_with_response(reply.request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
  return G_SOURCE_REMOVE;
}

void release_reply(gpointer data) {
  auto* reply = static_cast<Reply*>(data);
  g_object_unref(reply->request);
  delete reply;
}

// Answers a WebKit request from any thread by handing the reply to the UI
// thread. A responder dropped without an answer (a job that never ran to its
// end) answers 500, so that the page never waits for an image forever. When
// the window closes, the loop ends and the process exits: replies still on
// their way are dropped with it.
class SchemeResponder final : public PreviewResponder {
 public:
  explicit SchemeResponder(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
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

 private:
  void post(PreviewResponse response) {
    auto* reply = new Reply{std::exchange(request_, nullptr), std::move(response)};
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, finish_on_ui_thread, reply, release_reply);
  }

  WebKitURISchemeRequest* request_;  // owned until the answer is posted
};

}  // namespace

void call_preview_protocol(WebKitURISchemeRequest* request, gpointer app_handle) {
  auto* app = static_cast<AppHandlePtr*>(app_handle);
  // Called by WebKit: nothing unwinds through it. Once the responder exists
  // it answers a request that went wrong (500); before, the request is
  // failed here.
  bool handed_over = false;
  try {
    auto responder = std::make_unique<SchemeResponder>(request);
    handed_over = true;
    preview_protocol(*app, webkit_uri_scheme_request_get_uri(request), std::move(responder));
  } catch (...) {
    if (!handed_over) fail_request(request);
  }
}

void register_preview_scheme(WebKitWebContext* context, AppHandlePtr app) {
  webkit_web_context_register_uri_scheme(
      context, "ts", call_preview_protocol, new AppHandlePtr(std::move(app)),
      [](gpointer data) { delete static_cast<AppHandlePtr*>(data); });
}

}  // namespace vellumtide
