#include "app/shell/preview_scheme.h"

#include <oneapi/tbb/task_arena.h>

namespace vellumtide {
namespace {

struct PreviewJob {
  WebKitURISchemeRequest* request;  // owned reference; touched on the UI thread only
  std::string uri;
  AppHandlePtr app;
  PreviewReply reply;
};

// Runs on the worker pool. The preview routes answer here once the renderer
// is built; until then every path is unknown.
PreviewReply serve_preview(AppHandle& app, const std::string& uri) { return PreviewReply{}; }

gboolean finish_on_ui_thread(gpointer data) {
  auto* job = static_cast<PreviewJob*>(data);
  auto* body = g_bytes_new(job->reply.body.data(), job->reply.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(job->reply.body.size()));
  webkit_uri_scheme_response_set_status(response, job->reply.status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, job->reply.content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(job->request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
  g_object_unref(job->request);
  delete job;
  return G_SOURCE_REMOVE;
}

}  // namespace

void call_preview_protocol(WebKitURISchemeRequest* request, gpointer app_handle) {
  auto* app = static_cast<AppHandlePtr*>(app_handle);
  auto* job = new PreviewJob{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                             webkit_uri_scheme_request_get_uri(request), *app, {}};
  (*app)->state().workers->enqueue([job] {
    try {
      job->reply = serve_preview(*job->app, job->uri);
    } catch (...) {
      job->reply = PreviewReply{500, "text/plain", "Internal Server Error"};
    }
    g_main_context_invoke(nullptr, finish_on_ui_thread, job);
  });
}

void register_preview_scheme(WebKitWebContext* context, AppHandlePtr app) {
  webkit_web_context_register_uri_scheme(
      context, "ts", call_preview_protocol, new AppHandlePtr(std::move(app)),
      [](gpointer data) { delete static_cast<AppHandlePtr*>(data); });
}

}  // namespace vellumtide
