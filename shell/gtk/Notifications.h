#pragma once

#include "core/Bridge.h"

#include <functional>
#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

namespace vantress {

// What the user did with a notification: clicked it, or one of its buttons.
enum class NotificationAction {
    Open,
    Done,
    Snooze,
};

// Called on the main loop with the action and the task id the notification carried ("" for a
// notice that belongs to no task).
using NotificationActionHandler
    = std::function<void(NotificationAction action, const std::string& task_id)>;

// Desktop notifications sent through the GApplication, so the desktop files them under the
// application's id and routes clicks back to it as application actions. Registers the actions
// "app.reminder-open", "app.reminder-done" and "app.reminder-snooze" (each takes the task id) for
// its lifetime.
class DesktopNotifications {
public:
    DesktopNotifications(GApplication* application, NotificationActionHandler handler);
    ~DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    // Fails when the application has no session bus to reach a notification service through.
    Result<Unit> show(const DesktopNotification& notification);

private:
    static void on_action(GSimpleAction* action, GVariant* parameter, gpointer data);

    GApplication* m_application;
    NotificationActionHandler m_handler;
};

// Brings the window to the front and hands the action to the planner's page as a
// "vantress:notification" event ({ action: "open" | "done" | "snooze", taskId }). Nothing reaches
// a page that is not the private origin's.
void deliver_notification_action(
    GtkWidget* window, WebKitWebView* view, NotificationAction action, const std::string& task_id);

} // namespace vantress
