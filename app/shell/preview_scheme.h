// The `ts` preview scheme. The handler runs on the UI thread and only hands
// each request to the worker pool (preview_protocol); the worker builds the
// reply, which is finished back on the UI thread, because WebKit objects
// belong to it. Every request is answered exactly once.
#pragma once

#include <webkit2/webkit2.h>

#include "app/state/app_handle.h"

namespace vellumtide {

// Registers the scheme on `context`. `app` must live as long as the context;
// its state must be registered before the first page asks for a preview.
void register_preview_scheme(WebKitWebContext* context, AppHandlePtr app);

// UI-thread entry for one request: queues it on the worker pool and returns.
void call_preview_protocol(WebKitURISchemeRequest* request, gpointer app_handle);

}  // namespace vellumtide
