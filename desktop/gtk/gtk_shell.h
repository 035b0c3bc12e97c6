#pragma once

// The shell on GTK 3 and WebKitGTK. Nothing outside this folder sees these types.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/bridge.h"
#include "desktop/shell.h"

namespace brackwen {

/// Drags of host files from outside the page: they become the page's drag events; the page's own drags stay
/// WebKit's.
class DropTarget {
 public:
  using Emit = std::function<void(std::string_view event, const std::string& payload)>;

  DropTarget(GtkWidget* view, Emit emit);
  ~DropTarget();
  DropTarget(const DropTarget&) = delete;
  DropTarget& operator=(const DropTarget&) = delete;

 private:
  static gboolean on_motion(GtkWidget* view, GdkDragContext* drag, int x, int y, guint time, DropTarget* self);
  static void on_leave(GtkWidget* view, GdkDragContext* drag, guint time, DropTarget* self);
  static gboolean on_drop(GtkWidget* view, GdkDragContext* drag, int x, int y, guint time, DropTarget* self);
  static void on_data(GtkWidget* view, GdkDragContext* drag, int x, int y, GtkSelectionData* data, guint info,
                      guint time, DropTarget* self);
  static gboolean emit_pending_leave(gpointer self);

  bool is_ours(GdkDragContext* drag) const;
  void forget();

  GtkWidget* view_;
  Emit emit_;
  GdkDragContext* drag_ = nullptr;  ///< The drag that we follow; not owned.
  bool entered_ = false;
  bool dropping_ = false;
  guint pending_leave_ = 0;
  double x_ = 0;
  double y_ = 0;
};

/// The native file choosers, on the window.
class GtkPickers final : public NativePickers {
 public:
  explicit GtkPickers(GtkWindow* parent) : parent_(parent) {}
  void pick(const PickerRequest& request, PickerDone done) override;

 private:
  GtkWindow* parent_;
};

/// Which document the view shows: a new number for every load that commits and whenever the page's process ends, so
/// that an answer can tell whether the page that asked is still there. Used on the UI thread.
class PageLife {
 public:
  uint64_t current() const { return current_; }
  void next() { ++current_; }

 private:
  uint64_t current_ = 1;
};

class GtkShell final : public Shell, private WindowControl {
 public:
  GtkShell(const AppContext& context, CommandSink& sink, ShellOptions options);
  ~GtkShell() override;

  void run(const std::function<void(RunEvent)>& on_event, const std::function<bool()>& keeps_work) override;

 private:
  static void on_page_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_page_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
  static gboolean on_delete(GtkWidget* window, GdkEvent* event, gpointer self);
  static gboolean on_signal(gpointer self);
  static void on_view_close(gpointer self);
  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_view(WebKitAutomationSession* session, gpointer self);

  void build_window();
  void page_gone();
  void request_close();
  void request_exit();
  void destroy() override { request_exit(); }
  /// Answers how many of the page's listeners it reached.
  size_t emit(std::string_view event, const std::string& payload);
  bool is_own_page() const;

  const AppContext& context_;
  ShellOptions options_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  std::unique_ptr<GtkPickers> pickers_;
  std::unique_ptr<Bridge> bridge_;
  std::shared_ptr<PageLife> page_life_ = std::make_shared<PageLife>();
  std::unique_ptr<DropTarget> drops_;
  const std::function<void(RunEvent)>* on_event_ = nullptr;
  const std::function<bool()>* keeps_work_ = nullptr;
  bool exiting_ = false;
  std::vector<guint> signal_sources_;
};

/// A responder that returns its reply on the UI thread, from whichever thread answers, to the page that asked if it is
/// still the one that `life` counts.
ReplyCallback page_responder(WebKitScriptMessageReply* reply, std::shared_ptr<const PageLife> life);

}  // namespace brackwen
