#include "desktop/ShowInExplorer.h"

#include <gio/gio.h>
#include <glib.h>
#include <sys/stat.h>

#include <memory>

namespace clip::desktop {

namespace {

// A file manager that has to be started first may take a while to answer.
constexpr int kShowItemsTimeoutMs = 10000;

// Frees a GLib string when it goes out of scope.
struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};
using GTextPtr = std::unique_ptr<gchar, GFreeDeleter>;

// What one ShowInExplorer call carries through its asynchronous steps.
struct ShowRequest {
  std::string uri;     // file:// URI of the item to select
  std::string folder;  // the folder to open when selecting fails
};

void OpenFolder(const std::string& folder) {
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(folder.c_str()), nullptr};
  // GLib reaps the child itself; a missing xdg-open is not worth a message: the file exists.
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL);
  g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, nullptr, nullptr);
}

void OnShowItemsDone(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<ShowRequest> request(static_cast<ShowRequest*>(data));
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(source), result, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return;
  }
  g_error_free(error);
  OpenFolder(request->folder);
}

void OnBusReady(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    g_error_free(error);
    const std::unique_ptr<ShowRequest> request(static_cast<ShowRequest*>(data));
    OpenFolder(request->folder);
    return;
  }
  const auto* request = static_cast<const ShowRequest*>(data);
  const gchar* uris[] = {request->uri.c_str(), nullptr};
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         kShowItemsTimeoutMs, nullptr, OnShowItemsDone, data);
  g_object_unref(bus);
}

}  // namespace

void ShowInExplorer(const std::string& path) {
  if (path.empty()) return;
  // The dialog's path may be relative to the working folder; the file manager's is not.
  const GTextPtr absolute(g_canonicalize_filename(path.c_str(), nullptr));
  const GTextPtr folder(g_path_get_dirname(absolute.get()));

  struct stat info {};
  const GTextPtr uri(g_filename_to_uri(absolute.get(), nullptr, nullptr));
  if (::stat(absolute.get(), &info) != 0 || uri == nullptr) {
    OpenFolder(folder.get());
    return;
  }
  auto* request = new ShowRequest{uri.get(), folder.get()};
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, OnBusReady, request);
}

}  // namespace clip::desktop
