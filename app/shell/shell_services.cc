#include "app/shell/shell_services.h"
#include "app/shell/web_policy.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>
#include <vector>

#include "glyphbase/util/json_writer.h"
#include "glyphbase/util/path_text.h"

namespace vellumtide {
namespace {

using nlohmann::json;

// Parsing runs with exceptions off, so malformed text yields a discarded value. That, like valid
// JSON of another kind such as [1], becomes an empty object, and callers can look up members
// without checking the type.
json parse_args(const std::string& args_json) {
  json args = json::parse(args_json, nullptr, false);
  return args.is_object() ? args : json::object();
}

// A missing member and one of the wrong type both read as empty text: {"path": 5} gives the same
// result as {}.
std::string string_arg(const json& args, const char* name) {
  auto found = args.find(name);
  return found != args.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string paths_json(const std::vector<std::string>& paths) {
  glyphbase::JsonWriter w;
  w.begin_array();
  // As the library stores paths: a name that is not UTF-8 keeps its bytes.
  for (const auto& path : paths) w.value(glyphbase::path_to_text(path));
  w.end_array();
  return w.take();
}

// The page's message brings no GDK event with it, so the pointer is asked for its current
// root-window position, which the window manager needs to start the move. Button 1 is assumed to
// be the one held.
void start_dragging(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
}

// Cancelling or closing the dialog answers null. Accepting answers an array, even when a single
// folder was chosen.
void answer_folder_dialog(GtkFileChooser* chooser, int response, IpcResponder& answer) {
  if (response != GTK_RESPONSE_ACCEPT) {
    answer.resolve("null");
    return;
  }
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* f = files; f; f = f->next) {
    // The string copies the name, so GTK's own can be freed here; the list cells are freed after
    // the loop.
    paths.emplace_back(static_cast<char*>(f->data));
    g_free(f->data);
  }
  g_slist_free(files);
  answer.resolve(paths_json(paths));
}

void open_folder_dialog(GtkWindow* window, const json& args, std::shared_ptr<IpcResponder> responder) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      string_arg(args, "title").c_str(), window, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  auto multiple = args.find("multiple");
  // Only a JSON true allows several folders; 1 or "true" leaves single selection.
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog),
                                       multiple != args.end() && multiple->is_boolean() && multiple->get<bool>());
  // The dialog outlives this call, so a heap-allocated shared_ptr keeps the responder alive until
  // the response handler deletes it. Dropping the last reference earlier would make the page's
  // request fail with "no reply".
  auto* pending = new std::shared_ptr<IpcResponder>(std::move(responder));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, int response, gpointer data) {
                     auto* answer = static_cast<std::shared_ptr<IpcResponder>*>(data);
                     // Called by GTK: nothing unwinds through it.
                     try {
                       answer_folder_dialog(GTK_FILE_CHOOSER(d), response, **answer);
                     } catch (...) {
                       reject_thrown(**answer, std::current_exception());
                     }
                     delete answer;
                     // Gives up the reference from gtk_file_chooser_native_new; no window or
                     // container owns a native dialog.
                     g_object_unref(d);
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void open_parent_folder(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GFile* parent = g_file_get_parent(file);
  if (parent) {
    char* uri = g_file_get_uri(parent);
    g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
    g_free(uri);
    g_object_unref(parent);
  }
  g_object_unref(file);
}

// The file manager's ShowItems over D-Bus, else the parent folder.
void reveal(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    open_parent_folder(path);
    g_free(uri);
    return;
  }
  const char* uris[] = {uri, nullptr};
  // The call is asynchronous and waits at most 5000 ms for its reply. The variant copies the URI,
  // which can therefore be freed below at once, while the path travels as a heap string that the
  // callback deletes. An error or timeout there leads to the parent folder instead.
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                         +[](GObject* source, GAsyncResult* result, gpointer data) {
                           auto* target = static_cast<std::string*>(data);
                           GError* error = nullptr;
                           GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                           if (reply) {
                             g_variant_unref(reply);
                           } else {
                             g_clear_error(&error);
                             open_parent_folder(*target);
                           }
                           delete target;
                         },
                         new std::string(path));
  g_object_unref(bus);
  g_free(uri);
}

std::vector<std::string> dropped_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  char** uris = gtk_selection_data_get_uris(data);
  for (char** uri = uris; uri && *uri; ++uri) {
    // A URI that names no local file, such as an https link, gives null here and is skipped.
    char* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path) paths.emplace_back(path);
    g_free(path);
  }
  g_strfreev(uris);
  return paths;
}

}  // namespace

// False covers both a link that is_external_link refuses and one the desktop fails to launch.
bool open_external_link(const std::string& uri) {
  if (!is_external_link(uri)) return false;
  return g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
}

// The window is null until build_window has made it, and requests are rejected until then. Each
// branch must answer the responder or hand it on.
void run_shell_service(GtkWindow* window, const std::string& name, const std::string& args_json,
                       std::shared_ptr<IpcResponder> responder) {
  json args = parse_args(args_json);
  if (!window) {
    responder->reject("no window");
  } else if (name == "minimize") {
    gtk_window_iconify(window);
    responder->resolve("null");
  } else if (name == "toggle_maximize") {
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
    responder->resolve("null");
  } else if (name == "close") {
    // Answered before the close, because destroying the window quits the main loop and the process
    // ends with it.
    responder->resolve("null");
    gtk_window_close(window);
  } else if (name == "is_maximized") {
    responder->resolve(gtk_window_is_maximized(window) ? "true" : "false");
  } else if (name == "start_dragging") {
    start_dragging(window);
    responder->resolve("null");
  } else if (name == "open_folder_dialog") {
    // The responder is moved away here and must not be used afterwards.
    open_folder_dialog(window, args, std::move(responder));
  } else if (name == "reveal") {
    std::optional<std::string> path = glyphbase::text_to_path(string_arg(args, "path"));
    // Only absolute paths pass: fonts/a.ttf is rejected. The emptiness test has to precede the
    // look at the first character.
    if (!path || path->empty() || (*path)[0] != '/') {
      responder->reject("invalid path");
      return;
    }
    reveal(*path);
    responder->resolve("null");
  } else if (name == "open_url") {
    if (!open_external_link(string_arg(args, "url"))) {
      responder->reject("only http, https, mailto and tel links can be opened");
      return;
    }
    responder->resolve("null");
  } else {
    responder->reject("unknown shell service " + name);
  }
}

// The handlers keep `app` as a raw pointer, so it must outlive the view.
void connect_file_drop(WebKitWebView* view, AppHandle* app) {
  gtk_drag_dest_add_uri_targets(GTK_WIDGET(view));
  // GTK reports motion continuously and a leave before every drop; the page
  // hears of the first motion of each drag only. GTK calls these handlers
  // through C: a drag that cannot be reported is dropped instead of
  // unwinding through it.
  static const char* kInside = "vellumtide-drag-inside";
  g_signal_connect(view, "drag-motion",
                   G_CALLBACK(+[](GtkWidget* widget, GdkDragContext*, gint, gint, guint, gpointer data) -> gboolean {
                     if (!g_object_get_data(G_OBJECT(widget), kInside)) {
                       // Marked before emitting, so an event that fails is not tried again on each
                       // further motion.
                       g_object_set_data(G_OBJECT(widget), kInside, GINT_TO_POINTER(1));
                       try {
                         static_cast<AppHandle*>(data)->emit_event("drag://enter", "null");
                       } catch (...) {
                       }
                     }
                     return FALSE;  // WebKit handles the motion as usual
                   }),
                   app);
  g_signal_connect(view, "drag-leave", G_CALLBACK(+[](GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
                     // Clearing the mark lets the next drag report its entry again.
                     g_object_set_data(G_OBJECT(widget), kInside, nullptr);
                     try {
                       static_cast<AppHandle*>(data)->emit_event("drag://leave", "null");
                     } catch (...) {
                     }
                   }),
                   app);
  g_signal_connect(view, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint,
                                  guint, gpointer data) {
                     try {
                       std::vector<std::string> paths = dropped_paths(selection);
                       // A drop without local files, such as dragged text, sends no drop event;
                       // the page has then only heard the leave.
                       if (paths.empty()) return;
                       static_cast<AppHandle*>(data)->emit_event("drag://drop",
                                                                 "{\"paths\":" + paths_json(paths) + "}");
                     } catch (...) {
                     }
                   }),
                   app);
}

}  // namespace vellumtide
