#include "player/shell/WebKitPageHost.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

namespace clip::shell {

namespace {

// The message channel's name, seen by pages as window.webkit.messageHandlers.clipview.
constexpr char kHandlerName[] = "clipview";
constexpr char kMessageSignal[] = "script-message-received::clipview";

// Gives each document (frames included) the external object the player page calls.
constexpr char kExternalScript[] =
    "(function(){var m=window.webkit&&window.webkit.messageHandlers;"
    "var h=m&&m.clipview;if(!h)return;"
    "var ext={onJsFuncClick:function(text){h.postMessage(String(text));}};"
    "try{Object.defineProperty(window,'external',{value:ext,configurable:true,writable:true});}"
    "catch(e){window.external=ext;}})();";

// The loop is woken this often while it waits, so that the clock is looked at even
// when nothing else happens.
constexpr guint kWakeMs = 50;

// An evaluation's state, shared with the engine's completion callback, which may
// run after Evaluate has given up and returned.
struct Pending {
  bool finished = false;
  bool answered = false;
  std::string answer;
};

void EvaluationFinished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Pending>> owner(static_cast<std::shared_ptr<Pending>*>(data));
  Pending& pending = **owner;
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value != nullptr) {
    if (jsc_value_is_string(value)) {
      gchar* text = jsc_value_to_string(value);
      pending.answer = text != nullptr ? text : "";
      pending.answered = text != nullptr;
      g_free(text);
    }
    g_object_unref(value);
  }
  if (error != nullptr) g_error_free(error);
  pending.finished = true;
}

gboolean KeepAwake(gpointer) {
  return G_SOURCE_CONTINUE;
}

// The player page plays one video (through Media Source or the element itself) with fetch,
// and goes fullscreen; it draws on no canvas, makes no sound of its own, stores nothing in
// the browser and never goes back a page. The engine's features beyond those are off, so
// that nothing is set up or kept for them; Media Source, fullscreen and the keys are left
// as they are. (The page unregisters the service worker an earlier install may have left.)
void TrimSettings(WebKitSettings* settings) {
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_media_capabilities(settings, FALSE);
  webkit_settings_set_enable_html5_database(settings, FALSE);
  webkit_settings_set_enable_html5_local_storage(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  // Nothing on the page scrolls; smooth scrolling would only animate a wheel turn.
  webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
  // No inspector: with it, the viewer could take the buyer's mark off a licensed lesson.
  webkit_settings_set_enable_developer_extras(settings, FALSE);
}

// Pages of the program's own server, the only ones the view is meant to show.
constexpr std::string_view kOwnPagePrefix = "http://127.0.0.1:";

}  // namespace

struct WebKitPageHost::Signals {
  // The user chose the file, so the player page may start it with sound: the engine's
  // default lets a page start only silent media without a click. The policy travels with
  // the navigation to the program's own page; any other page keeps the default.
  static gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr || std::string_view(uri).rfind(kOwnPagePrefix, 0) != 0) return FALSE;
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    webkit_policy_decision_use_with_policies(decision, policies);
    g_object_unref(policies);
    return TRUE;
  }

  static void Message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* host = static_cast<WebKitPageHost*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (value == nullptr || !jsc_value_is_string(value) || !host->m_callbacks.onMessage) return;
    gchar* text = jsc_value_to_string(value);
    if (text == nullptr) return;
    const std::string_view message(text);
    if (message.size() <= kMaxMessageBytes) host->m_callbacks.onMessage(std::string(message));
    g_free(text);
  }

  static gboolean ScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* host = static_cast<WebKitPageHost*>(data);
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_ALERT ||
        !host->m_callbacks.onAlert) {
      return FALSE;
    }
    const gchar* text = webkit_script_dialog_get_message(dialog);
    ++host->m_openBoxes;
    host->m_callbacks.onAlert(text != nullptr ? text : "");
    --host->m_openBoxes;
    host->m_lastBoxClosed = std::chrono::steady_clock::now();
    return TRUE;
  }

  // The engine's own handling then makes the whole window fullscreen (through the window
  // manager, so the window keeps its content); the program only lays the window out anew.
  static gboolean EnterFullScreen(WebKitWebView*, gpointer data) {
    auto* host = static_cast<WebKitPageHost*>(data);
    if (host->m_callbacks.onFullScreen) host->m_callbacks.onFullScreen(true);
    return FALSE;
  }

  static gboolean LeaveFullScreen(WebKitWebView*, gpointer data) {
    auto* host = static_cast<WebKitPageHost*>(data);
    if (host->m_callbacks.onFullScreen) host->m_callbacks.onFullScreen(false);
    return FALSE;
  }
};

WebKitPageHost::WebKitPageHost(WebKitWebView* view, Callbacks callbacks)
    : m_view(view), m_callbacks(std::move(callbacks)) {
  g_object_ref(m_view);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_view);
  // Connected before registering, so that no early message is lost.
  g_signal_connect(content, kMessageSignal, G_CALLBACK(Signals::Message), this);
  webkit_user_content_manager_register_script_message_handler(content, kHandlerName);
  WebKitUserScript* script =
      webkit_user_script_new(kExternalScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  g_signal_connect(m_view, "script-dialog", G_CALLBACK(Signals::ScriptDialog), this);
  g_signal_connect(m_view, "enter-fullscreen", G_CALLBACK(Signals::EnterFullScreen), this);
  g_signal_connect(m_view, "leave-fullscreen", G_CALLBACK(Signals::LeaveFullScreen), this);
  g_signal_connect(m_view, "decide-policy", G_CALLBACK(Signals::DecidePolicy), this);

  // The disk cache once replayed a media fetch nobody asked for when the page
  // loaded; the player has nothing worth caching, so keep only what a viewer needs.
  webkit_web_context_set_cache_model(webkit_web_view_get_context(m_view),
                                     WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  TrimSettings(webkit_web_view_get_settings(m_view));
}

WebKitPageHost::~WebKitPageHost() {
  *m_alive = false;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_view);
  g_signal_handlers_disconnect_by_data(content, this);
  g_signal_handlers_disconnect_by_data(m_view, this);
  webkit_user_content_manager_unregister_script_message_handler(content, kHandlerName);
  webkit_user_content_manager_remove_all_scripts(content);
  g_object_unref(m_view);
}

WebKitPageHost::Result WebKitPageHost::Evaluate(const std::string& script,
                                                std::chrono::milliseconds timeout,
                                                std::string& answer) {
  // The page's script is parked in its box and cannot run anything until the user
  // closes it, which cannot happen while this call holds the loop below.
  if (m_openBoxes > 0) return Result::Blocked;

  auto pending = std::make_shared<Pending>();
  webkit_web_view_evaluate_javascript(m_view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, EvaluationFinished,
                                      new std::shared_ptr<Pending>(pending));

  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const guint wake = g_timeout_add(kWakeMs, KeepAwake, nullptr);
  while (!pending->finished) {
    const Clock::time_point counted_from = std::max(start, m_lastBoxClosed);
    if (Clock::now() - counted_from >= timeout) break;
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(wake);

  if (!pending->finished) return Result::TimedOut;
  if (!pending->answered) return Result::Failed;
  answer = std::move(pending->answer);
  return Result::Answered;
}

void WebKitPageHost::LeaveFullScreen() {
  static constexpr char kLeave[] = "document.fullscreenElement && document.exitFullscreen();";
  webkit_web_view_evaluate_javascript(m_view, kLeave, -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

void WebKitPageHost::FocusPage() {
  gtk_widget_grab_focus(GTK_WIDGET(m_view));
}

namespace {

// A ForgetStoredPages call waiting for the engine.
struct Forgetting {
  std::shared_ptr<bool> hostAlive;
  std::function<void()> done;
};

void StoredPagesForgotten(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Forgetting> forgetting(static_cast<Forgetting*>(data));
  // A failure leaves only what was stored before; the page is shown all the same.
  webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
  if (*forgetting->hostAlive && forgetting->done) forgetting->done();
}

}  // namespace

void WebKitPageHost::ForgetStoredPages(std::function<void()> done) {
  WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(m_view);
  webkit_website_data_manager_clear(data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, StoredPagesForgotten,
                                    new Forgetting{m_alive, std::move(done)});
}

void WebKitPageHost::RestartWebProcess() {
  webkit_web_view_terminate_web_process(m_view);
  webkit_web_view_reload(m_view);
}

}  // namespace clip::shell
