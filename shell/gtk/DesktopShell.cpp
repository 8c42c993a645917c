#include "DesktopShell.h"

#include "DropGuard.h"
#include "GObjectPointer.h"
#include "Notifications.h"
#include "SchemeHandler.h"
#include "common/Text.h"
#include "core/AppInfo.h"
#include "core/AssetTable.h"
#include "core/Bridge.h"
#include "core/InjectedScripts.h"
#include "core/RecordingOpener.h"
#include "core/WindowIcon.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

namespace vantress {

namespace {

    constexpr const char* MESSAGE_HANDLER = "vantress";

    // window.__VANTRESS__.invoke(command, args) → Promise. Replies arrive as JSON text; rejections
    // as the error text. The script runs in the top frame only and carries the launch's token:
    // the message handler itself is visible to every frame, so a message without the token comes
    // from a frame inside the page and runs nothing.
    constexpr std::string_view BRIDGE_SCRIPT = R"js((() => {
  const handler = window.webkit.messageHandlers.vantress;
  const token = "@TOKEN@";
  const invoke = (command, args) =>
    handler.postMessage({ command: String(command), args: args ?? {}, token }).then(
      (reply) => JSON.parse(reply),
      (error) => Promise.reject(typeof error === "string" ? error : String(error?.message ?? error)),
    );
  Object.defineProperty(window, "__VANTRESS__", { value: Object.freeze({ invoke }), enumerable: false });
})();
)js";

    // Everything the window needs for its lifetime.
    struct MainWindow {
        MainWindow(UrlOpener opener, Notifier notifier)
            : bridge(std::move(opener), std::move(notifier))
        {
        }
        std::string label { MAIN_WINDOW_LABEL };
        HostBridge bridge;
        std::string token;
        Automation automation = Automation::Off;
        GtkApplication* application = nullptr;
        GtkWidget* window = nullptr;
        WebKitWebView* view = nullptr;
        GObjectPointer<WebKitWebsiteDataManager> manager;
        GObjectPointer<WebKitWebContext> context;
        GObjectPointer<WebKitUserContentManager> content;
        GObjectPointer<WebKitSettings> settings;
        std::string error;
        // Set once a close has begun: the window goes when the page's store is idle, or at the
        // latest after CLOSE_WAIT.
        bool closing = false;
    };

    std::string random_token()
    {
        unsigned char bytes[16] = {};
        size_t filled = 0;
        while (filled < sizeof bytes) {
            const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            filled += static_cast<size_t>(got);
        }
        std::string hex;
        for (const unsigned char byte : bytes) {
            constexpr char DIGITS[] = "0123456789abcdef";
            hex += DIGITS[byte >> 4];
            hex += DIGITS[byte & 15];
        }
        return hex;
    }

    // A JS string's full text, NULs included (jsc_value_to_string stops at the first).
    std::string string_of(JSCValue* value)
    {
        g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        return data ? std::string(data, size) : std::string();
    }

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
        bool from_top_frame = false;
        if (jsc_value_is_object(message)) {
            g_autoptr(JSCValue) name = jsc_value_object_get_property(message, "command");
            if (jsc_value_is_string(name))
                command = string_of(name);
            g_autoptr(JSCValue) token = jsc_value_object_get_property(message, "token");
            from_top_frame = jsc_value_is_string(token) && string_of(token) == window->token;
            g_autoptr(JSCValue) args = jsc_value_object_get_property(message, "args");
            if (jsc_value_is_object(args)) {
                g_auto(GStrv) keys = jsc_value_object_enumerate_properties(args);
                for (char** key = keys; key && *key; ++key) {
                    g_autoptr(JSCValue) value = jsc_value_object_get_property(args, *key);
                    if (jsc_value_is_string(value))
                        arguments.emplace(*key, string_of(value));
                }
            }
        }

        const CallerIdentity caller { window->label, shows_private_origin(window->view),
            from_top_frame };
        const auto result = window->bridge.invoke(caller, command, arguments);
        if (result.ok()) {
            g_autoptr(JSCValue) answer
                = jsc_value_new_string(jsc_value_get_context(message), result.value().c_str());
            webkit_script_message_reply_return_value(reply, answer);
        } else {
            // The reply takes a C string: a NUL (from a refused URL) would cut the text short.
            std::string text = result.error();
            for (size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', at))
                text.replace(at, 1, "\xEF\xBF\xBD");
            webkit_script_message_reply_return_error_message(reply, text.c_str());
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

    std::string scheme_of(std::string_view uri)
    {
        const auto colon = uri.find(':');
        return lower(uri.substr(0, colon == std::string_view::npos ? 0 : colon));
    }

    // Navigations to schemes the web view cannot show ("mailto:", "tel:", ...) would leave the
    // window on a blank page with no way back. Those in the external scope go to the system's
    // handler when the user asked for them from the planner's page; the rest are dropped.
    gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
        WebKitPolicyDecisionType type, gpointer data)
    {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION
            && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        auto* window = static_cast<MainWindow*>(data);
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string scheme = scheme_of(uri ? uri : "");
        static constexpr std::string_view SHOWN[]
            = { "vantress", "http", "https", "about", "data", "blob" };
        for (const auto shown : SHOWN)
            if (scheme == shown)
                return FALSE;
        webkit_policy_decision_ignore(decision);
        if (webkit_navigation_action_is_user_gesture(action)) {
            const CallerIdentity caller { window->label, shows_private_origin(view), true };
            [[maybe_unused]] const auto opened
                = window->bridge.invoke(caller, "openExternal", { { "url", uri } });
        }
        return TRUE;
    }

    // Where a download goes without asking: a test setting standing in for the save dialog,
    // honoured only in a window driven by automation so a stray variable never skips the user's
    // choice.
    const char* preset_save_directory(const MainWindow& window)
    {
        if (window.automation != Automation::Allowed)
            return nullptr;
        const char* directory = std::getenv("VANTRESS_SAVE_DIRECTORY");
        return directory && *directory ? directory : nullptr;
    }

    gboolean on_decide_destination(
        WebKitDownload* download, const char* suggested_name, gpointer data)
    {
        auto* window = static_cast<MainWindow*>(data);
        g_autofree char* base
            = g_path_get_basename(suggested_name && *suggested_name ? suggested_name : "download");
        const std::string name
            = std::string_view(base) == "." || std::string_view(base) == "/" ? "download" : base;

        std::string destination;
        if (const char* directory = preset_save_directory(*window)) {
            g_autofree char* path = g_build_filename(directory, name.c_str(), nullptr);
            destination = path;
        } else {
            GtkWidget* dialog = gtk_file_chooser_dialog_new("Save File", GTK_WINDOW(window->window),
                GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL, "_Save",
                GTK_RESPONSE_ACCEPT, nullptr);
            gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name.c_str());
            if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
                g_autofree char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                if (chosen)
                    destination = chosen;
            }
            gtk_widget_destroy(dialog);
        }
        if (destination.empty()) {
            // Nothing is saved that the user did not confirm.
            webkit_download_cancel(download);
            return TRUE;
        }
        g_autofree char* uri = g_filename_to_uri(destination.c_str(), nullptr, nullptr);
        webkit_download_set_allow_overwrite(download, TRUE);
        webkit_download_set_destination(download, uri);
        return TRUE;
    }

    // Only the planner's own page may save files: a download of the private origin (or of data
    // the page made itself) started by its web view while it shows the private origin.
    void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data)
    {
        auto* window = static_cast<MainWindow*>(data);
        const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
        const std::string_view address = uri ? uri : "";
        const std::string origin = std::string(PRIVATE_ORIGIN) + "/";
        const bool own_data = address.starts_with(origin) || address.starts_with("blob:" + origin)
            || address.starts_with("data:");
        if (webkit_download_get_web_view(download) != window->view
            || !shows_private_origin(window->view) || !own_data) {
            webkit_download_cancel(download);
            return;
        }
        g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), window);
    }

    // How long a close waits for the page to finish storing the last change.
    constexpr guint CLOSE_WAIT_MS = 5000;

    // Resolves in the page once every write of its document store has finished; the page may
    // not define the hook (a page of another origin, or still loading), and then nothing waits.
    constexpr std::string_view STORE_IDLE_SCRIPT
        = "const idle = window.__VANTRESS_STORED__;\n"
          "if (typeof idle === \"function\") await idle();\n"
          "return true;";

    void finish_close(MainWindow* window)
    {
        if (window->window)
            gtk_widget_destroy(window->window);
    }

    // A close (the close button, the window manager or a stop signal) waits,
    // bounded, for a change the page has shown but not yet finished storing: an edit on screen
    // survives closing the window right after it.
    void begin_close(MainWindow* window)
    {
        if (window->closing || !window->window)
            return;
        window->closing = true;
        if (!window->view) {
            finish_close(window);
            return;
        }
        // Both the page's answer and the deadline may end the wait; whichever comes first
        // closes, and the other then finds the window gone.
        struct Wait {
            MainWindow* window;
            guint deadline = 0;
            bool done = false;
        };
        auto* wait = new Wait { window };
        wait->deadline = g_timeout_add(CLOSE_WAIT_MS, +[](gpointer data) -> gboolean {
            auto* wait = static_cast<Wait*>(data);
            wait->deadline = 0;
            if (!wait->done) {
                wait->done = true;
                finish_close(wait->window);
            }
            return G_SOURCE_REMOVE;
        }, wait);
        webkit_web_view_call_async_javascript_function(window->view, STORE_IDLE_SCRIPT.data(),
            static_cast<gssize>(STORE_IDLE_SCRIPT.size()), nullptr, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* wait = static_cast<Wait*>(data);
                GError* error = nullptr;
                if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                        WEBKIT_WEB_VIEW(source), result, &error))
                    g_object_unref(value);
                g_clear_error(&error);
                if (wait->deadline != 0)
                    g_source_remove(wait->deadline);
                if (!wait->done) {
                    wait->done = true;
                    finish_close(wait->window);
                }
                delete wait;
            },
            wait);
    }

    // SIGTERM, SIGINT and SIGHUP close the window as its close button does, so the web view
    // ends its session (and writes its storage) before the program exits 0.
    gboolean on_stop_signal(gpointer data)
    {
        auto* window = static_cast<MainWindow*>(data);
        if (window->window)
            gtk_window_close(GTK_WINDOW(window->window));
        else if (window->application)
            g_application_quit(G_APPLICATION(window->application));
        return G_SOURCE_CONTINUE;
    }

    void build_window(MainWindow& main_window)
    {
        auto& context = main_window.context;
        const std::string script = [&] {
            std::string text(BRIDGE_SCRIPT);
            text.replace(text.find("@TOKEN@"), 7, main_window.token);
            return text;
        }();

        main_window.content
            = GObjectPointer<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
        auto* content = main_window.content.get();
        add_script(content, script);
        add_script(content, EXTERNAL_LINK_HANDLER_SCRIPT);
        add_script(content, ZOOM_BLOCK_SCRIPT);
        const bool report_load = std::getenv("VANTRESS_REPORT_LOAD") != nullptr;
        if (report_load)
            add_script(content, DRAW_REPORT_SCRIPT);
        g_signal_connect(content, "script-message-with-reply-received::vantress",
            G_CALLBACK(on_bridge_message), &main_window);
        if (!webkit_user_content_manager_register_script_message_handler_with_reply(
                content, MESSAGE_HANDLER, nullptr)) {
            main_window.error = "cannot register the host bridge";
            return;
        }

        main_window.settings = GObjectPointer<WebKitSettings>::adopt(webkit_settings_new());
        auto* settings = main_window.settings.get();
        webkit_settings_set_enable_javascript(settings, TRUE);
        webkit_settings_set_enable_html5_local_storage(settings, TRUE);
        webkit_settings_set_zoom_text_only(settings, FALSE);
        // The draw report reaches bench/window.mjs as a console message (on standard error).
        if (report_load)
            webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

        main_window.window = create_window_widget();
        gtk_window_set_application(GTK_WINDOW(main_window.window), main_window.application);
        main_window.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
            context.get(), "user-content-manager", content, "settings", settings,
            "is-controlled-by-automation", main_window.automation == Automation::Allowed, nullptr));
        // The window's minimum inner size is the web view's.
        gtk_widget_set_size_request(
            GTK_WIDGET(main_window.view), MAIN_WINDOW_MIN_WIDTH, MAIN_WINDOW_MIN_HEIGHT);
        gtk_container_add(GTK_CONTAINER(main_window.window), GTK_WIDGET(main_window.view));
        // Files dropped on the window are the shell's: the web view would load them in its place.
        guard_drops(main_window.view);
        g_signal_connect(
            main_window.view, "decide-policy", G_CALLBACK(on_decide_policy), &main_window);

        // Closing needs no confirmation; it only lets the page finish storing the change it
        // shows (begin_close).
        g_signal_connect(main_window.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
            auto* window = static_cast<MainWindow*>(data);
            window->window = nullptr;
            window->view = nullptr;
        }),
            &main_window);
        g_signal_connect(main_window.window, "delete-event",
            G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                begin_close(static_cast<MainWindow*>(data));
                return TRUE;
            }),
            &main_window);
        // The page's own window.close() (or automation closing the session) closes at once: the
        // page asked for it itself, and a driver expects the window gone when it answers.
        g_signal_connect_swapped(
            main_window.view, "close", G_CALLBACK(gtk_widget_destroy), main_window.window);

        const std::string start = std::string(PRIVATE_ORIGIN) + "/" + std::string(MAIN_WINDOW_PAGE);
        webkit_web_view_load_uri(main_window.view, start.c_str());
        gtk_widget_show_all(main_window.window);
        gtk_widget_grab_focus(GTK_WIDGET(main_window.view));

        // bench/shell.mjs times start-up to the moment the planner page has loaded.
        if (report_load)
            g_signal_connect(
                main_window.view, "load-changed", G_CALLBACK(report_load_finished), nullptr);
    }

    // A later launch on the same data directory lands here: the window comes to the front.
    void on_activate(GtkApplication*, gpointer data)
    {
        auto* main_window = static_cast<MainWindow*>(data);
        if (main_window->window) {
            gtk_window_present(GTK_WINDOW(main_window->window));
            return;
        }
        if (!main_window->view)
            build_window(*main_window);
    }

    // The application identifier for one data directory: the plain identifier for the usual one,
    // a suffix naming any other, so that planners on different data directories run side by side.
    std::string instance_identifier(const char* data_directory)
    {
        const std::string identifier(APP_IDENTIFIER);
        g_autofree char* usual = g_build_filename(g_get_home_dir(), ".local", "share", nullptr);
        if (g_strcmp0(usual, g_get_user_data_dir()) == 0)
            return identifier;
        g_autofree char* digest
            = g_compute_checksum_for_string(G_CHECKSUM_SHA256, data_directory, -1);
        return identifier + ".d" + std::string(digest).substr(0, 24);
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

    // One planner per data directory: two web views on one storage would each write their whole
    // document over the other's. The lock holds where there is no session bus.
    const std::string identifier(APP_IDENTIFIER);
    g_autofree char* data_directory
        = g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr);
    if (g_mkdir_with_parents(data_directory, 0700) != 0)
        return Result<Unit>::failure(
            std::string("cannot create ") + data_directory + ": " + std::strerror(errno));
    g_autofree char* lock_path = g_build_filename(data_directory, "instance.lock", nullptr);
    const int lock = ::open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        return Result<Unit>::failure(
            std::string("cannot open ") + lock_path + ": " + std::strerror(errno));
    const bool primary = ::flock(lock, LOCK_EX | LOCK_NB) == 0;

    auto application = GObjectPointer<GtkApplication>::adopt(gtk_application_new(
        instance_identifier(data_directory).c_str(), G_APPLICATION_DEFAULT_FLAGS));
    if (!primary) {
        g_autoptr(GError) error = nullptr;
        if (g_application_register(G_APPLICATION(application.get()), nullptr, &error)
            && g_application_get_is_remote(G_APPLICATION(application.get())))
            // Asks the running instance to present its window, and waits until it has the
            // message.
            g_application_run(G_APPLICATION(application.get()), 0, nullptr);
        else
            std::fprintf(stderr, "Vantress is already running with %s\n", data_directory);
        ::close(lock);
        return Result<Unit>::success({});
    }

    // Reminders: the bridge's notify command shows them, their clicks come back to the page.
    std::unique_ptr<DesktopNotifications> notifications;
    MainWindow main_window(system_url_opener(), [&notifications](const DesktopNotification& shown) {
        return notifications ? notifications->show(shown)
                             : Result<Unit>::failure("desktop notifications are not available");
    });
    notifications = std::make_unique<DesktopNotifications>(G_APPLICATION(application.get()),
        [&main_window](NotificationAction action, const std::string& task_id) {
            deliver_notification_action(main_window.window, main_window.view, action, task_id);
        });
    main_window.token = random_token();
    main_window.automation = automation;
    main_window.application = application.get();
    main_window.manager = data_manager();
    main_window.context = GObjectPointer<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(g_object_new(
        WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", main_window.manager.get(), nullptr)));
    if (!main_window.context) {
        ::close(lock);
        return Result<Unit>::failure("cannot create the web view runtime");
    }
    register_private_scheme(main_window.context.get(), built_in_assets());
    g_signal_connect(main_window.context.get(), "download-started", G_CALLBACK(on_download_started),
        &main_window);
    if (automation == Automation::Allowed) {
        webkit_web_context_set_automation_allowed(main_window.context.get(), TRUE);
        g_signal_connect(main_window.context.get(), "automation-started",
            G_CALLBACK(on_automation_started), &main_window);
    }

    g_signal_connect(application.get(), "activate", G_CALLBACK(on_activate), &main_window);
    guint signal_sources[3] = {};
    int index = 0;
    for (const int signal_number : { SIGTERM, SIGINT, SIGHUP })
        signal_sources[index++] = g_unix_signal_add(signal_number, on_stop_signal, &main_window);

    g_application_run(G_APPLICATION(application.get()), 0, nullptr);

    for (const guint source : signal_sources)
        g_source_remove(source);
    ::close(lock);
    if (!main_window.error.empty())
        return Result<Unit>::failure(main_window.error);
    return Result<Unit>::success({});
}

} // namespace vantress
