#include "DesktopShell.h"

#include "DropGuard.h"
#include "GObjectPointer.h"
#include "SchemeHandler.h"
#include "core/AppInfo.h"
#include "core/AssetTable.h"
#include "core/Bridge.h"
#include "core/InjectedScripts.h"
#include "core/RecordingOpener.h"
#include "core/WindowIcon.h"

#include <cstdio>
#include <cstdlib>
#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

namespace vantress {

namespace {

    constexpr const char* MESSAGE_HANDLER = "vantress";

    // window.__VANTRESS__.invoke(command, args) → Promise. Replies arrive as JSON text; rejections
    // as the error text.
    constexpr std::string_view BRIDGE_SCRIPT = R"js((() => {
  const handler = window.webkit.messageHandlers.vantress;
  const invoke = (command, args) =>
    handler.postMessage({ command: String(command), args: args ?? {} }).then(
      (reply) => JSON.parse(reply),
      (error) => Promise.reject(typeof error === "string" ? error : String(error?.message ?? error)),
    );
  Object.defineProperty(window, "__VANTRESS__", { value: Object.freeze({ invoke }), enumerable: false });
})();
)js";

    // Everything the window needs for its lifetime.
    struct MainWindow {
        std::string label { MAIN_WINDOW_LABEL };
        HostBridge bridge;
        GtkWidget* window = nullptr;
        WebKitWebView* view = nullptr;
    };

    UrlOpener system_url_opener()
    {
        // Tests record URLs instead of starting a browser.
        if (const char* log = std::getenv("VANTRESS_URL_OPENER_LOG"); log && *log)
            return make_recording_opener(log);
        return [](const std::string& url) -> Result<Unit> {
            g_autoptr(GError) error = nullptr;
            if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error))
                return Result<Unit>::failure(error ? error->message : "cannot open " + url);
            return Result<Unit>::success({});
        };
    }

    bool shows_private_origin(WebKitWebView* view)
    {
        const char* uri = webkit_web_view_get_uri(view);
        const std::string prefix = std::string(PRIVATE_ORIGIN) + "/";
        return uri && std::string_view(uri).starts_with(prefix);
    }

    // The message names no sender: each web view has its own content manager, whose handler knows
    // its window.
    gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message,
        WebKitScriptMessageReply* reply, gpointer data)
    {
        auto* window = static_cast<MainWindow*>(data);
        std::string command;
        CommandArguments arguments;
        if (jsc_value_is_object(message)) {
            g_autoptr(JSCValue) name = jsc_value_object_get_property(message, "command");
            if (jsc_value_is_string(name)) {
                g_autofree char* text = jsc_value_to_string(name);
                command = text;
            }
            g_autoptr(JSCValue) args = jsc_value_object_get_property(message, "args");
            if (jsc_value_is_object(args)) {
                g_auto(GStrv) keys = jsc_value_object_enumerate_properties(args);
                for (char** key = keys; key && *key; ++key) {
                    g_autoptr(JSCValue) value = jsc_value_object_get_property(args, *key);
                    if (jsc_value_is_string(value)) {
                        g_autofree char* text = jsc_value_to_string(value);
                        arguments.emplace(*key, text);
                    }
                }
            }
        }

        const CallerIdentity caller { window->label, shows_private_origin(window->view) };
        const auto result = window->bridge.invoke(caller, command, arguments);
        if (result.ok()) {
            g_autoptr(JSCValue) answer
                = jsc_value_new_string(jsc_value_get_context(message), result.value().c_str());
            webkit_script_message_reply_return_value(reply, answer);
        } else {
            webkit_script_message_reply_return_error_message(reply, result.error().c_str());
        }
        return TRUE;
    }

    void add_script(WebKitUserContentManager* manager, std::string_view source)
    {
        const std::string text(source);
        WebKitUserScript* script
            = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    }

    GObjectPointer<WebKitWebsiteDataManager> data_manager()
    {
        // Fixed per installation, under automation too (tests point XDG_DATA_HOME at a temporary
        // directory): the local store lives here between runs and releases.
        const std::string identifier(APP_IDENTIFIER);
        g_autofree char* data
            = g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr);
        g_autofree char* cache
            = g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr);
        return GObjectPointer<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
            "base-data-directory", data, "base-cache-directory", cache, nullptr));
    }

    GtkWidget* create_window_widget()
    {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), std::string(MAIN_WINDOW_TITLE).c_str());
        gtk_window_set_default_size(GTK_WINDOW(window), MAIN_WINDOW_WIDTH, MAIN_WINDOW_HEIGHT);
        gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
        GdkGeometry hints {};
        hints.min_width = MAIN_WINDOW_MIN_WIDTH;
        hints.min_height = MAIN_WINDOW_MIN_HEIGHT;
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);

        g_autoptr(GdkPixbuf) icon
            = gdk_pixbuf_new_from_data(DEFAULT_WINDOW_ICON.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                WINDOW_ICON_SIZE, WINDOW_ICON_SIZE, WINDOW_ICON_SIZE * 4, nullptr, nullptr);
        gtk_window_set_icon(GTK_WINDOW(window), icon);
        return window;
    }

    WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data)
    {
        return static_cast<MainWindow*>(data)->view;
    }

    void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
    {
        // The driver checks that the browser's name is the one the session asked for.
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, std::string(PRODUCT_NAME).c_str());
        webkit_application_info_set_version(info, 0, 3, 11);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(
            session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
    }

    void report_load_finished(WebKitWebView*, WebKitLoadEvent event, gpointer)
    {
        if (event == WEBKIT_LOAD_FINISHED) {
            std::fputs("load-finished\n", stdout);
            std::fflush(stdout);
        }
    }

} // namespace

Result<Unit> run_desktop_shell(int argc, char** argv, Automation automation)
{
    g_set_prgname(std::string(APP_IDENTIFIER).c_str());
    g_set_application_name(std::string(PRODUCT_NAME).c_str());
    if (!gtk_init_check(&argc, &argv)) {
        const char* display = std::getenv("DISPLAY");
        return Result<Unit>::failure(std::string("cannot open display")
            + (display && *display ? " " + std::string(display) : ""));
    }

    MainWindow main_window { .bridge = HostBridge(system_url_opener()) };

    auto manager = data_manager();
    auto context = GObjectPointer<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(), nullptr)));
    if (!context)
        return Result<Unit>::failure("cannot create the web view runtime");
    register_private_scheme(context.get(), built_in_assets());
    if (automation == Automation::Allowed) {
        webkit_web_context_set_automation_allowed(context.get(), TRUE);
        g_signal_connect(
            context.get(), "automation-started", G_CALLBACK(on_automation_started), &main_window);
    }

    // One content manager per web view: the bridge identifies the calling window through it.
    auto content
        = GObjectPointer<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    add_script(content.get(), BRIDGE_SCRIPT);
    add_script(content.get(), EXTERNAL_LINK_HANDLER_SCRIPT);
    add_script(content.get(), ZOOM_BLOCK_SCRIPT);
    g_signal_connect(content.get(), "script-message-with-reply-received::vantress",
        G_CALLBACK(on_bridge_message), &main_window);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            content.get(), MESSAGE_HANDLER, nullptr))
        return Result<Unit>::failure("cannot register the host bridge");

    auto settings = GObjectPointer<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_enable_javascript(settings.get(), TRUE);
    webkit_settings_set_enable_html5_local_storage(settings.get(), TRUE);
    webkit_settings_set_zoom_text_only(settings.get(), FALSE);

    main_window.window = create_window_widget();
    main_window.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
        context.get(), "user-content-manager", content.get(), "settings", settings.get(),
        "is-controlled-by-automation", automation == Automation::Allowed, nullptr));
    // The window's minimum inner size is the web view's.
    gtk_widget_set_size_request(
        GTK_WIDGET(main_window.view), MAIN_WINDOW_MIN_WIDTH, MAIN_WINDOW_MIN_HEIGHT);
    gtk_container_add(GTK_CONTAINER(main_window.window), GTK_WIDGET(main_window.view));
    // Files dropped on the window are the shell's: the web view would load them in its place.
    guard_drops(main_window.view);

    // Closing needs no confirmation and saves nothing: the interface has stored every change.
    g_signal_connect(main_window.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect_swapped(
        main_window.view, "close", G_CALLBACK(gtk_widget_destroy), main_window.window);

    const std::string start = std::string(PRIVATE_ORIGIN) + "/" + std::string(MAIN_WINDOW_PAGE);
    webkit_web_view_load_uri(main_window.view, start.c_str());
    gtk_widget_show_all(main_window.window);
    gtk_widget_grab_focus(GTK_WIDGET(main_window.view));

    // bench/shell.mjs times start-up to the moment the planner page has loaded.
    if (std::getenv("VANTRESS_REPORT_LOAD"))
        g_signal_connect(
            main_window.view, "load-changed", G_CALLBACK(report_load_finished), nullptr);

    gtk_main();
    return Result<Unit>::success({});
}

} // namespace vantress
