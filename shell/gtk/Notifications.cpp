/*
 * Sends reminders through the GApplication and turns clicks on them back into calls. The
 * constructor registers one string-parameter action for each table row, and show() builds a
 * notification whose default click and buttons target those actions with the task id. A click then
 * comes back through on_action to the handler given at construction. deliver_notification_action
 * is a separate step, which raises the window and dispatches the event in the page.
 */
#include "Notifications.h"

#include "core/AppInfo.h"

#include <array>
#include <string_view>

namespace vantress {

namespace {

    // Ties together the three spellings of one user action: the enum value, the bare GAction name
    // and the word the page finds in the event's detail.
    struct ActionName {
        NotificationAction action;
        const char* name;
        const char* page_name;
    };

    constexpr std::array ACTIONS {
        ActionName { NotificationAction::Open, "reminder-open", "open" },
        ActionName { NotificationAction::Done, "reminder-done", "done" },
        ActionName { NotificationAction::Snooze, "reminder-snooze", "snooze" },
    };

    const ActionName& entry_of(NotificationAction action)
    {
        for (const auto& entry : ACTIONS)
            if (entry.action == action)
                return entry;
        return ACTIONS[0];
    }

    // The action map is keyed by the bare name, while a notification needs the scoped one:
    // "reminder-done" is registered, "app.reminder-done" is what a button targets.
    std::string detailed(NotificationAction action)
    {
        return std::string("app.") + entry_of(action).name;
    }

    // The page's handler of notification actions; the arguments arrive as values, never as
    // script text.
    constexpr std::string_view DISPATCH_SCRIPT
        = "window.dispatchEvent(new CustomEvent('vantress:notification', "
          "{ detail: { action, taskId } }));";

} // namespace

DesktopNotifications::DesktopNotifications(
    GApplication* application, NotificationActionHandler handler)
    : m_application(application)
    , m_handler(std::move(handler))
{
    for (const auto& entry : ACTIONS) {
        // The parameter type has to match the "s" targets that show() attaches. The map takes its
        // own reference, so the action survives the release at the end of each pass.
        g_autoptr(GSimpleAction) action = g_simple_action_new(entry.name, G_VARIANT_TYPE_STRING);
        g_signal_connect(action, "activate", G_CALLBACK(on_action), this);
        g_action_map_add_action(G_ACTION_MAP(m_application), G_ACTION(action));
    }
}

DesktopNotifications::~DesktopNotifications()
{
    for (const auto& entry : ACTIONS) {
        // The action may outlive this object inside the application: it must not call back.
        GAction* action = g_action_map_lookup_action(G_ACTION_MAP(m_application), entry.name);
        // The lookup gives null if the action has already left the map, and disconnecting needs a
        // real instance.
        if (action)
            g_signal_handlers_disconnect_by_data(action, this);
        g_action_map_remove_action(G_ACTION_MAP(m_application), entry.name);
    }
}

void DesktopNotifications::on_action(GSimpleAction* action, GVariant* parameter, gpointer data)
{
    auto* self = static_cast<DesktopNotifications*>(data);
    const char* name = g_action_get_name(G_ACTION(action));
    // The string belongs to the variant; the handler's std::string parameter copies it.
    const char* task_id = parameter ? g_variant_get_string(parameter, nullptr) : "";
    for (const auto& entry : ACTIONS)
        if (std::string_view(name) == entry.name && self->m_handler)
            self->m_handler(entry.action, task_id);
}

Result<Unit> DesktopNotifications::show(const DesktopNotification& notification)
{
    // The notification service is reached over the session bus; without one nothing would show,
    // and the page falls back to its own notice.
    if (!g_application_get_is_registered(m_application)
        || !g_application_get_dbus_connection(m_application))
        return Result<Unit>::failure("desktop notifications need a session bus");

    g_autoptr(GNotification) shown = g_notification_new(notification.title.c_str());
    if (!notification.body.empty())
        g_notification_set_body(shown, notification.body.c_str());
    const std::string open = detailed(NotificationAction::Open);
    g_notification_set_default_action_and_target(
        shown, open.c_str(), "s", notification.task_id.c_str());
    // Done and Snooze need a task to act on, so a notice without one keeps only the default click,
    // which then carries "".
    if (!notification.task_id.empty()) {
        const std::string done = detailed(NotificationAction::Done);
        const std::string snooze = detailed(NotificationAction::Snooze);
        g_notification_add_button_with_target(
            shown, "Done", done.c_str(), "s", notification.task_id.c_str());
        g_notification_add_button_with_target(
            shown, "In 10 minutes", snooze.c_str(), "s", notification.task_id.c_str());
    }
    // The tag is the notification's id: sending the same tag again replaces the earlier
    // notification. The call reports nothing back, so success means handed over, not displayed.
    g_application_send_notification(m_application, notification.tag.c_str(), shown);
    return Result<Unit>::success({});
}

void deliver_notification_action(
    GtkWidget* window, WebKitWebView* view, NotificationAction action, const std::string& task_id)
{
    if (!window || !view)
        return;
    gtk_window_present(GTK_WINDOW(window));
    const char* uri = webkit_web_view_get_uri(view);
    const std::string prefix = std::string(PRIVATE_ORIGIN) + "/";
    if (!uri || !std::string_view(uri).starts_with(prefix))
        return;
    GVariantDict arguments;
    // The keys become the variables `action` and `taskId` inside DISPATCH_SCRIPT, so both places
    // must use the same names.
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "action", "s", entry_of(action).page_name);
    g_variant_dict_insert(&arguments, "taskId", "s", task_id.c_str());
    webkit_web_view_call_async_javascript_function(view, DISPATCH_SCRIPT.data(),
        static_cast<gssize>(DISPATCH_SCRIPT.size()), g_variant_dict_end(&arguments), nullptr,
        nullptr, nullptr, nullptr, nullptr);
}

} // namespace vantress
