// The `ts` preview scheme. The handler runs on the UI thread and only hands
// each request to the worker pool; the worker builds the reply, which is
// finished back on the UI thread (WebKit objects belong to it).
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "app/state/app_handle.h"

namespace vellumtide {

// A reply built on a worker.
struct PreviewReply {
  int status = 404;
  std::string content_type = "text/plain";
  std::string body = "Not Found";
};

// Registers the scheme on `context`. `app` must live as long as the context.
void register_preview_scheme(WebKitWebContext* context, AppHandlePtr app);

// UI-thread entry for one request: forwards to the worker pool and returns.
void call_preview_protocol(WebKitURISchemeRequest* request, gpointer app_handle);

}  // namespace vellumtide
