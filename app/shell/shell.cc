#include "app/shell/shell.h"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <pthread.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/commands/dispatcher.h"
#include "app/shell/assets.h"
#include "app/shell/config.h"
#include "app/shell/pending_events.h"
#include "app/shell/preview_scheme.h"
#include "app/shell/shell_services.h"
#include "app/shell/single_instance.h"
#include "app/shell/web_policy.h"
#include "app/state/data_folder.h"

namespace vellumtide {
namespace {

using glyphbase::Error;
using glyphbase::Status;

[[noreturn]] void fatal(const std::string& message, int status = 1) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  _exit(status);
}

// The one application: state, handle and the window "main".
class GtkShell final : public AppHandle, public ShellHost, public std::enable_shared_from_this<GtkShell> {
 public:
  GtkShell(AppConfig config, WebKitWebContext* context, SetupStep setup)
      : config_(std::move(config)), context_(context), setup_(setup) {}

  AppState& state() override { return *state_; }

  void emit_event(const std::string& name, std::string json_payload) override {
    struct Event {
      std::shared_ptr<GtkShell> shell;
      std::string name, payload;
    };
    auto* event = new Event{shared_from_this(), name, std::move(json_payload)};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* e = static_cast<Event*>(data);
          // Called by GLib: an event that cannot be delivered is dropped, as
          // every failure to emit is.
          try {
            e->shell->deliver_event(e->name, e->payload);
          } catch (...) {
          }
          return G_SOURCE_REMOVE;
        },
        event, [](gpointer data) { delete static_cast<Event*>(data); });
  }

  void register_state(std::unique_ptr<AppState> state) override {
    if (!state_) state_ = std::move(state);
  }

  AppHandlePtr handle() override { return shared_from_this(); }

  // Makes the web view of `entry` and starts loading its page; the window
  // around it is built later by build_window.
  void start_view(const WindowConfig& entry);
  Status build_window(const WindowConfig& entry) override;

  const AppConfig& config() const { return config_; }
  SetupStep setup() const { return setup_; }
  WebKitWebView* view() const { return view_; }
  void set_automation(bool on) { automation_ = on; }
  GtkWindow* window() const { return window_; }

  // UI thread: hands the event to the page's listener, or keeps it until the
  // page says that it listens.
  void deliver_event(const std::string& name, const std::string& payload) {
    if (pending_events_.hold(name, payload)) return;
    send_event(name, payload);
  }

  // UI thread: the page's listener is there; what was kept for it goes first.
  void page_listens() {
    for (const PageEvent& event : pending_events_.start_listening()) send_event(event.name, event.payload);
  }

  // UI thread: a new page starts loading, without a listener yet.
  void page_loading() { pending_events_.stop_listening(); }

  // True when the message came while the view shows our own page.
  bool from_own_page() const {
    return accepts_messages_from(view_ ? webkit_web_view_get_uri(view_) : nullptr);
  }

 private:
  // Calls the page's listener with the name and payload as two string
  // arguments; the payload never becomes script text.
  void send_event(const std::string& name, const std::string& payload) {
    if (!view_) return;
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "name", "s", name.c_str());
    g_variant_dict_insert(&args, "payload", "s", payload.c_str());
    webkit_web_view_call_async_javascript_function(
        view_,
        "if (window.__vellumtide && typeof window.__vellumtide.event === 'function')"
        " window.__vellumtide.event(name, payload);",
        -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  AppConfig config_;
  WebKitWebContext* context_;  // owned for the life of the process
  SetupStep setup_;
  std::unique_ptr<AppState> state_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool automation_ = false;  // the view is made for WebKitWebDriver
  PendingEvents pending_events_;  // UI thread only
};

// --- The app:// scheme: embedded assets under the content security policy.

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void answer_app_request(WebKitURISchemeRequest* request, GtkShell* shell) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_app_url(uri)) {
    finish_with_error(request, G_IO_ERROR_NOT_FOUND, "Not Found");
    return;
  }
  auto asset = serve_asset(webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    finish_with_error(request, G_IO_ERROR_FAILED, "asset unavailable");
    return;
  }
  gsize size = asset->body.size();
  GBytes* bytes = g_bytes_new_take(g_memdup2(asset->body.data(), size), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy",
                              shell->config().content_security_policy.c_str());
  // With its own headers the response takes its type from them: without
  // Content-Type here, nosniff makes WebKit refuse the stylesheet.
  soup_message_headers_append(headers, "Content-Type", asset->mime_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Called by WebKit: nothing unwinds through it. Only the asset's copy can
// throw, before anything is answered.
void serve_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  try {
    answer_app_request(request, static_cast<GtkShell*>(data));
  } catch (...) {
    finish_with_error(request, G_IO_ERROR_FAILED, "internal error");
  }
}

// --- IPC: {cmd, args} posted to the "ipc" handler, answered by reply.

class ScriptReplyResponder final : public IpcResponder {
 public:
  ScriptReplyResponder(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~ScriptReplyResponder() override {
    if (reply_) webkit_script_message_reply_return_error_message(reply_, "no reply");
    release();
  }
  void resolve(std::string json) override {
    if (!reply_) return;
    JSCValue* value = jsc_value_new_string(context_, json.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    release();
  }
  void reject(std::string error) override {
    if (!reply_) return;
    webkit_script_message_reply_return_error_message(reply_, error.c_str());
    release();
  }

 private:
  void release() {
    if (reply_) webkit_script_message_reply_unref(reply_);
    if (context_) g_object_unref(context_);
    reply_ = nullptr;
    context_ = nullptr;
  }
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

std::string property_text(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string text;
  if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    text = s;
    g_free(s);
  }
  g_object_unref(value);
  return text;
}

std::string property_json(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string json = "{}";
  if (jsc_value_is_object(value)) {
    char* s = jsc_value_to_json(value, 0);
    if (s) json = s;
    g_free(s);
  }
  g_object_unref(value);
  return json;
}

// WebKit calls the two message handlers below through C: no exception leaves
// them. A message whose handling threw is answered as failed, through
// `responder`, or straight through `reply` when not even the responder could
// be made.
void reject_failed_message(IpcResponder* responder, WebKitScriptMessageReply* reply) noexcept {
  if (responder) {
    reject_thrown(*responder, std::current_exception());
  } else {
    webkit_script_message_reply_return_error_message(reply, "internal error");
  }
}

gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                        gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  std::shared_ptr<ScriptReplyResponder> responder;
  try {
    responder = std::make_shared<ScriptReplyResponder>(reply, jsc_value_get_context(message));
    if (!shell->from_own_page()) {
      responder->reject("IPC is allowed only from the application's own page");
      return TRUE;
    }
    if (!jsc_value_is_object(message)) {
      responder->reject("invalid IPC message");
      return TRUE;
    }
    CommandCall call{property_text(message, "cmd"), property_json(message, "args"), "main", responder};
    std::string name = call.name;
    if (!dispatch_command(shell->handle(), std::move(call))) responder->reject("command " + name + " not found");
  } catch (...) {
    reject_failed_message(responder.get(), reply);
  }
  return TRUE;
}

// The shell's services, and "listen": the page's event listener is there, so
// the events kept until now are sent to it.
gboolean on_shell_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                          gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  std::shared_ptr<ScriptReplyResponder> responder;
  try {
    responder = std::make_shared<ScriptReplyResponder>(reply, jsc_value_get_context(message));
    if (!shell->from_own_page() || !jsc_value_is_object(message)) {
      responder->reject("IPC is allowed only from the application's own page");
      return TRUE;
    }
    std::string name = property_text(message, "cmd");
    if (name == "listen") {
      shell->page_listens();
      responder->resolve("null");
      return TRUE;
    }
    run_shell_service(shell->window(), name, property_json(message, "args"), responder);
  } catch (...) {
    reject_failed_message(responder.get(), reply);
  }
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_STARTED) static_cast<GtkShell*>(data)->page_loading();
}

// --- Navigation: the page stays on app://localhost; links open outside.

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses: default handling
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  switch (decide_navigation(target, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                            webkit_navigation_action_is_user_gesture(action))) {
    case NavigationVerdict::kAllow:
      webkit_policy_decision_use(decision);
      return TRUE;
    case NavigationVerdict::kOpenOutside:
      try {
        open_external_link(std::string(target));
      } catch (...) {
        // Called by WebKit: a link that cannot be handed on stays closed.
      }
      break;
    case NavigationVerdict::kDeny:
      break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;  // the page draws its own menus
}

void GtkShell::start_view(const WindowConfig& entry) {
  if (view_) return;
  WebKitWebContext* context = context_;
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  webkit_security_manager_register_uri_scheme_as_secure(security, "ts");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ts");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "shell", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::ipc", G_CALLBACK(on_ipc_message), this);
  g_signal_connect(content, "script-message-with-reply-received::shell", G_CALLBACK(on_shell_message), this);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content, "is-controlled-by-automation",
                                       automation_ ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  GdkRGBA background = {((entry.background_rgb >> 16) & 0xFF) / 255.0,
                        ((entry.background_rgb >> 8) & 0xFF) / 255.0, (entry.background_rgb & 0xFF) / 255.0,
                        1.0};
  webkit_web_view_set_background_color(view_, &background);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  if (entry.file_drop) connect_file_drop(view_, this);
  g_object_ref_sink(view_);  // held until the window takes it
  webkit_web_view_load_uri(view_, (std::string(kAppOrigin) + "/" + entry.page).c_str());
}

Status GtkShell::build_window(const WindowConfig& entry) {
  start_view(entry);
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, entry.title.c_str());
  gtk_window_set_default_size(window_, entry.width, entry.height);
  GdkGeometry limits{};
  limits.min_width = entry.min_width;
  limits.min_height = entry.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, entry.resizable);
  if (entry.centred) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (!entry.decorations) {
    // Client-side decorations with an empty title bar: no system title bar,
    // but the resize edges and the shadow stay.
    GtkWidget* titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(
        css, "* { min-height: 0; padding: 0; margin: 0; border: none; box-shadow: none; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(titlebar), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_window_set_titlebar(window_, titlebar);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_object_unref(view_);  // the window holds it now
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
  return Status::ok();
}

// --- Start-up.

struct ContextResult {
  std::unique_ptr<AppConfig> config;
  bool failed = false;
};

void* build_context_thread(void* data) {
  auto* result = static_cast<ContextResult*>(data);
  try {
    result->config = std::make_unique<AppConfig>(build_app_config());
    if (embedded_assets().empty()) result->failed = true;
  } catch (...) {
    result->failed = true;
  }
  return nullptr;
}

// --- Automation (--automation): WebKitWebDriver drives the window's own
// view, with the program's content manager and schemes.

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(VT_VERSION, "%u.%u.%u", &major, &minor, &micro);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->config().product_name.c_str());
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                     // The view exists before the loop runs, and so before
                     // the driver can ask.
                     return static_cast<GtkShell*>(d)->view();
                   }),
                   shell);
}

gboolean on_first_ready(gpointer data) {
  GtkShell& shell = *static_cast<GtkShell*>(data);
  Status status;
  try {
    status = shell.setup()(shell, shell.config());
  } catch (const std::exception& e) {
    status = Error{std::string("internal error: ") + e.what()};
  } catch (...) {
    status = Error{"internal error: unknown exception"};
  }
  if (!status) fatal("Failed to setup app: " + status.message(), 101);
  return G_SOURCE_REMOVE;
}

}  // namespace

void run(SetupStep setup, const RunOptions& options) {
  // The context (configuration, embedded assets, permissions) is built on a
  // thread with an 8 MiB stack, joined at once.
  ContextResult context;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  if (pthread_create(&thread, &attributes, build_context_thread, &context) != 0) {
    fatal("unable to create thread with 8MiB stack", 101);
  }
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
  if (context.failed || !context.config) {
    fatal("the generated application context failed during its creation", 101);
  }

  // The page is flat (lists, text and images): WebKit paints it without its
  // GPU compositor, whose set-up delays both the web process and the first
  // frame by hundreds of milliseconds. Set before WebKit starts, and passed
  // on to its processes; a value the user has set is kept.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);

  int argc = 0;
  char** argv = nullptr;
  GError* error = nullptr;
  if (!gtk_init_with_args(&argc, &argv, nullptr, nullptr, nullptr, &error)) {
    std::string message = error ? error->message : "cannot open display";
    fatal("error while running the app: " + message, 101);
  }
  g_set_prgname(context.config->identifier.c_str());
  g_set_application_name(context.config->product_name.c_str());

  // An ephemeral web context: the page keeps nothing of its own on disk
  // (settings live in the library file), so WebKit writes nothing into the
  // data folder.
  WebKitWebContext* web_context = webkit_web_context_new_ephemeral();
  // Lives until the process ends: run() never returns.
  auto shell = std::make_shared<GtkShell>(*context.config, web_context, setup);
  webkit_web_context_register_uri_scheme(web_context, "app", serve_app_scheme, shell.get(), nullptr);
  register_preview_scheme(web_context, shell);
  if (options.automation) {
    shell->set_automation(true);
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), shell.get());
  }

  // One instance per data folder: a second start shows this window and ends.
  auto data_folder = resolve_data_folder(context.config->identifier);
  if (data_folder) {
    claim_single_instance(context.config->identifier, *data_folder + "/instance.lock", [shell] {
      if (shell->window()) gtk_window_present(shell->window());
    });
  }

  // The web process starts and loads the page while set-up opens the
  // library: the window "main" is built around this view by set-up.
  for (const auto& entry : context.config->windows) {
    if (entry.label == "main") {
      shell->start_view(entry);
      break;
    }
  }

  // Set-up runs first when the loop starts, ahead of every other source:
  // the page's commands and previews are only served once it has ended.
  g_idle_add_full(G_PRIORITY_HIGH, on_first_ready, shell.get(), nullptr);
  gtk_main();
  _exit(0);  // no code of the program's own runs at exit
}

}  // namespace vellumtide
