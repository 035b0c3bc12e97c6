#include <glib-unix.h>

#include <atomic>
#include <csignal>
#include <string_view>
#include <utility>

#include "app/commands/request.h"
#include "brackwen-base/secret.h"
#include "desktop/gtk/gtk_shell.h"

namespace brackwen {
namespace {

constexpr std::string_view kPageScheme = "brackwen";
constexpr std::string_view kPageOrigin = "brackwen://app/";
constexpr const char* kMessageChannel = "brackwen";

template <class T>
void unref(T*& object) {
  if (object != nullptr) g_object_unref(object);
  object = nullptr;
}

// A path of our page. Only the exact origin counts: "brackwen://app.evil/" is not it.
std::string_view page_path(std::string_view uri) {
  if (!uri.starts_with(kPageOrigin)) return {};
  uri.remove_prefix(kPageOrigin.size() - 1);
  return uri.substr(0, uri.find_first_of("?#"));
}

// Whether the machine has a GPU that WebKit could paint with: a render node of the kernel's graphics devices.
bool has_render_node() {
  GDir* devices = g_dir_open("/dev/dri", 0, nullptr);
  if (devices == nullptr) return false;
  bool found = false;
  for (const char* name = nullptr; !found && (name = g_dir_read_name(devices)) != nullptr;)
    found = g_str_has_prefix(name, "renderD");
  g_dir_close(devices);
  return found;
}

struct PendingReply {
  WebKitScriptMessageReply* reply;
  std::shared_ptr<const PageLife> life;
  uint64_t page;
  CommandReply answer;
};

gboolean deliver_reply(gpointer data) {
  std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
  // WebKit reads a reply's value through a script context of its own that it drops after a few idle seconds and
  // makes anew, so a value built for a call that outlived it belongs to another heap. A text answer needs no value:
  // it travels as the rejection's message, which the bridge script reads. A page that has gone gets no answer.
  if (pending->life->current() == pending->page) {
    std::string text = (pending->answer.ok ? "R" : "E") + pending->answer.text;
    webkit_script_message_reply_return_error_message(pending->reply, text.c_str());
    secure_zero(text);  // An answer may carry a drive's password; WebKit holds its own copy now.
  } else {
    webkit_script_message_reply_return_error_message(pending->reply, "");
  }
  secure_zero(pending->answer.text);
  webkit_script_message_reply_unref(pending->reply);
  return G_SOURCE_REMOVE;
}

}  // namespace

ReplyCallback page_responder(WebKitScriptMessageReply* reply, std::shared_ptr<const PageLife> life) {
  struct Target {
    std::atomic<PendingReply*> pending;
  };
  auto target = std::make_shared<Target>();
  const uint64_t page = life->current();
  target->pending = new PendingReply{webkit_script_message_reply_ref(reply), std::move(life), page, {}};
  return [target](CommandReply answer) {
    // The first answer wins; a second one finds nothing to answer.
    PendingReply* pending = target->pending.exchange(nullptr);
    if (pending == nullptr) return;
    pending->answer = std::move(answer);
    // WebKit's objects belong to the UI thread, so every answer is handed back to it.
    if (g_main_context_is_owner(g_main_context_default())) {
      deliver_reply(pending);
    } else {
      g_idle_add_full(G_PRIORITY_DEFAULT, deliver_reply, pending, nullptr);
    }
  };
}

void Shell::prepare_process() {
  // Without a GPU, WebKit paints through the software rasterizer's GL, whose painting threads end the page's process
  // now and then; painting on the processor avoids them. A choice made in the environment stands.
  if (!has_render_node()) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

TextResult<std::unique_ptr<Shell>> Shell::create(const AppContext& context, CommandSink& sink, ShellOptions options) {
  // The desktop entry finds its windows by this name.
  g_set_prgname(context.config.identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("WAYLAND_DISPLAY") != nullptr ? g_getenv("WAYLAND_DISPLAY") : g_getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
      return fail(
          "no graphical display: neither DISPLAY nor WAYLAND_DISPLAY is set. Brackwen needs a desktop "
          "session to open its window.");
    return fail("cannot open the display '{}'. Brackwen needs a desktop session to open its window.", display);
  }
  return std::unique_ptr<Shell>(new GtkShell(context, sink, options));
}

GtkShell::GtkShell(const AppContext& context, CommandSink& sink, ShellOptions options)
    : context_(context), options_(options) {
  const std::string id = context.config.identifier;
  g_autofree char* data_folder = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
  g_autofree char* cache_folder = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_folder,
                                                                   "base-cache-directory", cache_folder, nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  webkit_web_context_register_uri_scheme(web_context_, kPageScheme.data(), on_page_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme.data());
  if (options_.accept_automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  content_ = webkit_user_content_manager_new();
  const std::string script(kBridgeScript);
  const char* const only_our_page[] = {"brackwen://app/*", nullptr};
  WebKitUserScript* bridge_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, only_our_page, nullptr);
  webkit_user_content_manager_add_script(content_, bridge_script);
  webkit_user_script_unref(bridge_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kMessageChannel, nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::brackwen", G_CALLBACK(on_message), this);

  build_window();
  pickers_ = std::make_unique<GtkPickers>(GTK_WINDOW(window_));
  bridge_ = std::make_unique<Bridge>(sink, *pickers_, static_cast<WindowControl&>(*this));
  drops_ = std::make_unique<DropTarget>(
      view_, [this](std::string_view event, const std::string& payload) { emit(event, payload); });

  const std::string start = std::string(kPageOrigin) + std::string(kPageEntry.substr(1));
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), start.c_str());
  gtk_widget_show_all(window_);
}

GtkShell::~GtkShell() {
  for (const guint source : signal_sources_) g_source_remove(source);
  drops_.reset();
  if (window_ != nullptr) gtk_widget_destroy(window_);
  unref(content_);
  unref(web_context_);
}

void GtkShell::build_window() {
  const WindowConfig& config = context_.config.window;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry limits{};
  limits.min_width = config.min_width;
  limits.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);

  if (!context_.icon_png.empty()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    GError* error = nullptr;
    if (gdk_pixbuf_loader_write(loader, context_.icon_png.data(), context_.icon_png.size(), &error) &&
        gdk_pixbuf_loader_close(loader, &error)) {
      gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader));
    } else {
      g_printerr("failed to load the default window icon from the application icon resource: %s\n",
                 error != nullptr ? error->message : "unknown error");
      g_clear_error(&error);
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  }

  // The window shows the page's own background before the page has painted.
  const Rgba& colour = config.background;
  const GdkRGBA background{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
  GtkCssProvider* css = gtk_css_provider_new();
  g_autofree char* colour_text = gdk_rgba_to_string(&background);
  const std::string rule = std::string("window{background-color:") + colour_text + ";}";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-access-clipboard", TRUE,
      "enable-back-forward-navigation-gestures", FALSE, "javascript-can-open-windows-automatically", FALSE, nullptr);
  view_ = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content_,
                                  "settings", settings, "is-controlled-by-automation",
                                  options_.accept_automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view_), &background);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  // A view asked to close (by a driver ending its session, say) ends the window as a signal does: no user asked.
  g_signal_connect_swapped(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_page_process_ended), this);
  gtk_container_add(GTK_CONTAINER(window_), view_);
}

void GtkShell::run(const std::function<void(RunEvent)>& on_event, const std::function<bool()>& keeps_work) {
  on_event_ = &on_event;
  keeps_work_ = &keeps_work;
  for (const int signal : {SIGINT, SIGTERM}) signal_sources_.push_back(g_unix_signal_add(signal, on_signal, this));
  gtk_main();
  on_event(RunEvent::Exit);
  on_event_ = nullptr;
  keeps_work_ = nullptr;
}

void GtkShell::request_close() {
  // Staged copies and running drives would end with the process: the page asks the user what becomes of them.
  if (!exiting_ && keeps_work_ != nullptr && (*keeps_work_)() && emit(kCloseRequestedEvent, "null") > 0) return;
  request_exit();
}

void GtkShell::request_exit() {
  if (exiting_) return;
  exiting_ = true;
  if (on_event_ != nullptr) (*on_event_)(RunEvent::ExitRequested);
  gtk_widget_hide(window_);
  gtk_main_quit();
}

gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShell*>(self)->request_close();
  return TRUE;  // The window goes with the shell, after the exit events.
}

void GtkShell::on_view_close(gpointer self) { static_cast<GtkShell*>(self)->request_exit(); }

gboolean GtkShell::on_signal(gpointer self) {
  static_cast<GtkShell*>(self)->request_exit();
  return G_SOURCE_CONTINUE;
}

bool GtkShell::is_own_page() const {
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view_));
  return uri != nullptr && !page_path(uri).empty();
}

void GtkShell::on_page_request(WebKitURISchemeRequest* request, gpointer self_pointer) {
  auto* self = static_cast<GtkShell*>(self_pointer);
  const std::string_view path = page_path(webkit_uri_scheme_request_get_uri(request));
  if (path.empty()) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Only the application's page is served");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  PageResponse page = self->context_.page->serve(path);
  if (page.path != path)
    g_message("no asset %.*s; answering with the page", static_cast<int>(path.size()), path.data());

  auto* body = new std::string(std::move(page.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, page.mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Once the response has headers of its own, WebKit takes the type from them, and refuses a style sheet without it.
  soup_message_headers_append(headers, "Content-Type", page.mime_type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (!page.content_policy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy", page.content_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // Takes the headers.
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean GtkShell::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                              gpointer self_pointer) {
  auto* self = static_cast<GtkShell*>(self_pointer);
  ReplyCallback respond = page_responder(reply, self->page_life_);
  if (!jsc_value_is_string(value)) {
    respond({false, "A call must be a JSON text"});
    return TRUE;
  }
  // The arguments may hold a passphrase: our own wiping reader splits the request, and every text of it that we
  // hold is zeroed once the call has its copy.
  g_autofree char* text = jsc_value_to_string(value);
  std::string message(text);
  secure_zero({reinterpret_cast<uint8_t*>(text), message.size()});
  auto request = take_command_request(message);
  if (!request) {
    respond({false, "A call must name its command"});
    return TRUE;
  }
  const CommandCaller caller{self->context_.config.window.label, self->is_own_page()};
  self->bridge_->call(std::move(request->name), std::move(request->args_json), caller, std::move(respond));
  secure_zero(request->args_json);  // A short text is copied, not moved.
  return TRUE;
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && !page_path(uri).empty()) return FALSE;
  }
  // The window shows the application's page and nothing else: no other address, no second window.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void GtkShell::page_gone() {
  page_life_->next();
  bridge_->forget_page();
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkShell*>(self)->page_gone();
}

void GtkShell::on_page_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
  static_cast<GtkShell*>(self)->page_gone();
  // Reloading brings the page back; what it kept in memory is gone, what it stored is not.
  g_printerr("the page's process ended (%s); reloading the page\n",
             reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "crashed");
  webkit_web_view_reload(view);
}

gboolean GtkShell::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean GtkShell::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  // The window grants the page no message boxes: an alert shows nothing and a confirm is declined.
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT: return TRUE;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, FALSE); return TRUE;
    default: return FALSE;
  }
}

size_t GtkShell::emit(std::string_view event, const std::string& payload) {
  const std::vector<PageCall> calls = bridge_->deliveries(event, payload);
  for (const PageCall& call : calls) {
    const std::string script = page_call_script(call);
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view_), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }
  return calls.size();
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Brackwen");
  webkit_application_info_set_version(info, 1, 3, 1);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
}

WebKitWebView* GtkShell::on_automation_view(WebKitAutomationSession*, gpointer self) {
  return WEBKIT_WEB_VIEW(static_cast<GtkShell*>(self)->view_);
}

}  // namespace brackwen
