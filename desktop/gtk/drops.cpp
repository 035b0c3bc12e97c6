#include <string>
#include <vector>

#include "desktop/gtk/gtk_shell.h"

namespace brackwen {
namespace {

constexpr const char* kUriList = "text/uri-list";

bool offers_files(GdkDragContext* drag) {
  for (GList* target = gdk_drag_context_list_targets(drag); target != nullptr; target = target->next) {
    g_autofree char* name = gdk_atom_name(GDK_POINTER_TO_ATOM(target->data));
    if (g_strcmp0(name, kUriList) == 0) return true;
  }
  return false;
}

std::vector<std::string> local_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  char** uris = gtk_selection_data_get_uris(data);
  for (char** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
    // Only files that the back end can open have a host path; other addresses are left out.
    g_autofree char* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path != nullptr) paths.emplace_back(path);
  }
  g_strfreev(uris);
  return paths;
}

}  // namespace

DropTarget::DropTarget(GtkWidget* view, Emit emit) : view_(view), emit_(std::move(emit)) {
  // Connected before WebKit's own handlers run, so that each can keep a drag of host files from them.
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), this);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), this);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), this);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), this);
}

DropTarget::~DropTarget() {
  g_signal_handlers_disconnect_by_data(view_, this);
  if (pending_leave_ != 0) g_source_remove(pending_leave_);
}

bool DropTarget::is_ours(GdkDragContext* drag) const {
  // A drag that starts inside the window belongs to the page.
  return gtk_drag_get_source_widget(drag) == nullptr && offers_files(drag);
}

void DropTarget::forget() {
  drag_ = nullptr;
  entered_ = false;
  dropping_ = false;
}

gboolean DropTarget::on_motion(GtkWidget* view, GdkDragContext* drag, int x, int y, guint time, DropTarget* self) {
  if (!self->is_ours(drag)) return FALSE;
  if (self->pending_leave_ != 0) {
    g_source_remove(self->pending_leave_);
    self->pending_leave_ = 0;
  }
  self->x_ = x;
  self->y_ = y;
  if (self->drag_ != drag) {
    self->forget();
    self->drag_ = drag;
    // The paths come with the data; the enter event waits for them.
    gtk_drag_get_data(view, drag, gdk_atom_intern_static_string(kUriList), time);
  } else if (self->entered_) {
    self->emit_(kDragOverEvent, drag_position_payload(x, y));
  }
  gdk_drag_status(drag, GDK_ACTION_COPY, time);
  return TRUE;
}

void DropTarget::on_leave(GtkWidget* view, GdkDragContext* drag, guint, DropTarget* self) {
  if (drag != self->drag_) return;
  g_signal_stop_emission_by_name(view, "drag-leave");
  // GTK leaves just before it drops; only a leave that no drop follows is one for the page.
  if (self->pending_leave_ == 0) self->pending_leave_ = g_idle_add(emit_pending_leave, self);
}

gboolean DropTarget::emit_pending_leave(gpointer self_pointer) {
  auto* self = static_cast<DropTarget*>(self_pointer);
  self->pending_leave_ = 0;
  if (!self->dropping_) {
    if (self->entered_) self->emit_(kDragLeaveEvent, "null");
    self->forget();
  }
  return G_SOURCE_REMOVE;
}

gboolean DropTarget::on_drop(GtkWidget* view, GdkDragContext* drag, int x, int y, guint time, DropTarget* self) {
  if (drag != self->drag_) return FALSE;
  self->dropping_ = true;
  self->x_ = x;
  self->y_ = y;
  gtk_drag_get_data(view, drag, gdk_atom_intern_static_string(kUriList), time);
  return TRUE;
}

void DropTarget::on_data(GtkWidget* view, GdkDragContext* drag, int, int, GtkSelectionData* data, guint, guint time,
                         DropTarget* self) {
  if (drag != self->drag_) return;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  const std::vector<std::string> paths = local_paths(data);
  if (self->dropping_) {
    if (!self->entered_) self->emit_(kDragEnterEvent, drag_payload(paths, self->x_, self->y_));
    self->emit_(kDragDropEvent, drag_payload(paths, self->x_, self->y_));
    gtk_drag_finish(drag, TRUE, FALSE, time);
    self->forget();
  } else if (!self->entered_) {
    self->entered_ = true;
    self->emit_(kDragEnterEvent, drag_payload(paths, self->x_, self->y_));
  }
}

}  // namespace brackwen
