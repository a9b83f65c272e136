#include "app/shell/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/state/data_folder.h"
#include "glyphbase/util/system.h"

namespace vellumtide {
namespace {

// True when a session bus can be reached without starting one: GIO would
// otherwise launch a bus of its own for this process alone.
bool session_bus_available() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  std::optional<std::string> runtime = glyphbase::xdg_runtime_dir();
  if (!runtime) return false;
  struct stat st {};
  return stat((*runtime + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The application registered on the session bus under `id`, or null.
GApplication* register_on_bus(const std::string& id) {
  if (!session_bus_available() || !g_application_id_is_valid(id.c_str())) return nullptr;
  GApplication* app = g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  GError* error = nullptr;
  if (!g_application_register(app, nullptr, &error)) {
    g_clear_error(&error);
    g_object_unref(app);
    return nullptr;
  }
  return app;
}

}  // namespace

void claim_single_instance(const std::string& application_id, const std::string& lock_path,
                           std::function<void()> on_activate) {
  size_t slash = lock_path.rfind('/');
  if (slash != std::string::npos && slash > 0) (void)create_folder_all(lock_path.substr(0, slash));
  // The descriptor stays open, and the lock held, until the process ends.
  int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  bool alone = fd < 0 || flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
  GApplication* app = register_on_bus(application_id);

  if (alone) {
    if (app && !g_application_get_is_remote(app)) {
      // Lives with the process: later starts reach this instance through it.
      auto* callback = new std::function<void()>(std::move(on_activate));
      g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                         (*static_cast<std::function<void()>*>(data))();
                       }),
                       callback);
    } else if (app) {
      g_object_unref(app);  // an instance of another data folder owns the name
    }
    return;
  }

  if (app && g_application_get_is_remote(app)) {
    g_application_activate(app);
    if (GDBusConnection* bus = g_application_get_dbus_connection(app)) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    std::fprintf(stderr, "Vellumtide is already running; its window was brought to the front.\n");
    std::fflush(stderr);
    _exit(0);
  }
  std::fprintf(stderr, "Vellumtide is already running.\n");
  std::fflush(stderr);
  _exit(1);
}

}  // namespace vellumtide
