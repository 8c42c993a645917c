/* The baseline for bench/shell.mjs and bench/window.mjs: a bare WebKit2GTK 4.1 window of the same
 * size loading an empty page from a custom scheme, printing "load-finished" when the page has
 * loaded, and (as a console message) the wall-clock time of the first frame drawn after its load
 * event, the way the planner reports its first drawn view under VANTRESS_REPORT_LOAD. */
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char EMPTY_PAGE[]
    = "<!doctype html><title>empty</title><script>addEventListener('load', () => "
      "requestAnimationFrame(() => { const channel = new MessageChannel(); "
      "channel.port1.onmessage = () => console.log('vantress-drawn load ' + "
      "(performance.timeOrigin + performance.now()).toFixed(1)); channel.port2.postMessage(0); "
      "}));</script>";

static void serve_empty_page(WebKitURISchemeRequest* request, gpointer data)
{
    (void)data;
    GInputStream* stream
        = g_memory_input_stream_new_from_data(EMPTY_PAGE, strlen(EMPTY_PAGE), NULL);
    webkit_uri_scheme_request_finish(request, stream, (gint64)strlen(EMPTY_PAGE), "text/html");
    g_object_unref(stream);
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    (void)view;
    (void)data;
    if (event == WEBKIT_LOAD_FINISHED) {
        printf("load-finished\n");
        fflush(stdout);
    }
}

int main(int argc, char** argv)
{
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "cannot open display\n");
        return 1;
    }
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "bare", serve_empty_page, NULL, NULL);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    webkit_settings_set_enable_write_console_messages_to_stdout(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), TRUE);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://app/");
    gtk_widget_show_all(window);
    gtk_main();
    g_object_unref(context);
    return 0;
}
