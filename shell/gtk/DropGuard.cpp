#include "DropGuard.h"

#include "core/DropPolicy.h"

#include <gtk/gtk.h>
#include <string>
#include <string_view>
#include <vector>

namespace vantress {

namespace {

    DropHandler handler_for(GtkWidget* view, GdkDragContext* context)
    {
        const DragSource source = gtk_drag_get_source_widget(context) == view
            ? DragSource::ThisWebView
            : DragSource::Elsewhere;
        std::vector<std::string> names;
        for (GList* target = gdk_drag_context_list_targets(context); target;
             target = target->next) {
            g_autofree char* name = gdk_atom_name(GDK_POINTER_TO_ATOM(target->data));
            if (name)
                names.emplace_back(name);
        }
        const std::vector<std::string_view> types(names.begin(), names.end());
        return drop_handler_for(source, types);
    }

    // These handlers run before the web view's own (the signals run their class handler last);
    // returning TRUE, or stopping the emission, keeps the drag from the web view altogether.
    gboolean on_drag_motion(
        GtkWidget* view, GdkDragContext* context, int, int, guint time, gpointer)
    {
        if (handler_for(view, context) == DropHandler::WebView)
            return FALSE;
        // No action: the source shows the drop as refused and keeps its file.
        gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
        return TRUE;
    }

    gboolean on_drag_drop(GtkWidget* view, GdkDragContext* context, int, int, guint time, gpointer)
    {
        if (handler_for(view, context) == DropHandler::WebView)
            return FALSE;
        // A source that drops despite the refusal gets a failed drop and nothing is loaded.
        gtk_drag_finish(context, FALSE, FALSE, time);
        return TRUE;
    }

    void on_drag_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer)
    {
        // The web view never saw this drag enter, so it must not see it leave either.
        if (handler_for(view, context) == DropHandler::Shell)
            g_signal_stop_emission_by_name(view, "drag-leave");
    }

} // namespace

void guard_drops(WebKitWebView* view)
{
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), nullptr);
}

} // namespace vantress
