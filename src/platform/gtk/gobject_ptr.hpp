// Owners for GLib objects and values: each frees what it holds when it goes out of scope, so no
// path of the backend has to remember an unref.
//
// Plain values: usable on whichever thread may use the object they hold.
#pragma once

#include <gio/gio.h>
#include <glib-object.h>

#include <memory>

namespace qorva::platform::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
// A reference to a GObject (one that this owner holds, e.g. from a *_new call).
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GObjectListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
// A list that owns its elements, each a GObject reference (e.g. from g_app_info_get_all).
using GObjectListPtr = std::unique_ptr<GList, GObjectListFree>;

struct GErrorFree {
  void operator()(GError* error) const {
    if (error != nullptr) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer data) const { g_free(data); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GVariantUnref {
  void operator()(GVariant* value) const {
    if (value != nullptr) g_variant_unref(value);
  }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// An owner for a GLib value that `Free` gives back (a source, a main context, bus interface data).
template <class T, void (*Free)(T*)>
struct GFreeWith {
  void operator()(T* value) const {
    if (value != nullptr) Free(value);
  }
};
using GSourcePtr = std::unique_ptr<GSource, GFreeWith<GSource, g_source_unref>>;
using GMainContextPtr = std::unique_ptr<GMainContext, GFreeWith<GMainContext, g_main_context_unref>>;
using GDBusNodeInfoPtr = std::unique_ptr<GDBusNodeInfo, GFreeWith<GDBusNodeInfo, g_dbus_node_info_unref>>;

// Fills a GError** out-parameter and takes ownership of what it receives:
//   ErrorSlot error; f(..., error.out()); if (error) use(error->message);
class ErrorSlot {
 public:
  GError** out() { return &raw_; }
  ~ErrorSlot() { GErrorFree{}(raw_); }
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  explicit operator bool() const { return raw_ != nullptr; }
  const GError* operator->() const { return raw_; }
  // The error received, or null.
  const GError* get() const { return raw_; }

 private:
  GError* raw_ = nullptr;
};

}  // namespace qorva::platform::gtk
