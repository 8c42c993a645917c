// A stand-in for the desktop's notification service on a private session bus, for the desktop
// tests. It owns org.freedesktop.Notifications, answers Notify with a fresh id and appends each
// call to the record file as one JSON line, and emits ActionInvoked when asked through its own
// test interface (as a user clicking the notification or one of its buttons would cause).
//
//   notification_service RECORD_FILE
//
// Prints "ready" once it owns the name. Ends on SIGTERM.
#include <gio/gio.h>
#include <glib-unix.h>
#include <stdio.h>

static const char INTERFACES[]
    = "<node>"
      " <interface name='org.freedesktop.Notifications'>"
      "  <method name='Notify'>"
      "   <arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' "
      "direction='in'/>"
      "   <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' "
      "direction='in'/>"
      "   <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
      "   <arg type='u' direction='out'/>"
      "  </method>"
      "  <method name='CloseNotification'><arg type='u' direction='in'/></method>"
      "  <method name='GetCapabilities'><arg type='as' direction='out'/></method>"
      "  <method name='GetServerInformation'>"
      "   <arg type='s' direction='out'/><arg type='s' direction='out'/>"
      "   <arg type='s' direction='out'/><arg type='s' direction='out'/>"
      "  </method>"
      "  <signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
      "  <signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
      " </interface>"
      " <interface name='com.vantressapp.tests.NotificationStandIn'>"
      "  <method name='Invoke'><arg type='u' direction='in'/><arg type='s' "
      "direction='in'/></method>"
      " </interface>"
      "</node>";

static const char* record_path;
static guint32 last_id;

static void append_json_string(GString* out, const char* text)
{
    g_string_append_c(out, '"');
    for (const unsigned char* at = (const unsigned char*)text; *at; ++at) {
        if (*at == '"' || *at == '\\')
            g_string_append_printf(out, "\\%c", *at);
        else if (*at < 0x20)
            g_string_append_printf(out, "\\u%04x", *at);
        else
            g_string_append_c(out, (char)*at);
    }
    g_string_append_c(out, '"');
}

static void record_notify(guint32 id, GVariant* parameters)
{
    const char *app_name, *icon, *summary, *body;
    guint32 replaces;
    g_autoptr(GVariant) actions = NULL;
    g_autoptr(GVariant) hints = NULL;
    gint32 timeout;
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app_name, &replaces, &icon, &summary, &body,
        &actions, &hints, &timeout);
    const char* desktop_entry = "";
    g_variant_lookup(hints, "desktop-entry", "&s", &desktop_entry);

    g_autoptr(GString) line = g_string_new(NULL);
    g_string_append_printf(line, "{\"id\":%u,\"replaces\":%u,\"appName\":", id, replaces);
    append_json_string(line, app_name);
    g_string_append(line, ",\"summary\":");
    append_json_string(line, summary);
    g_string_append(line, ",\"body\":");
    append_json_string(line, body);
    g_string_append(line, ",\"desktopEntry\":");
    append_json_string(line, desktop_entry);
    g_string_append(line, ",\"actions\":[");
    gsize count = 0;
    const char** list = g_variant_get_strv(actions, &count);
    for (gsize index = 0; index < count; ++index) {
        if (index > 0)
            g_string_append_c(line, ',');
        append_json_string(line, list[index]);
    }
    g_free(list);
    g_string_append(line, "]}\n");

    FILE* file = fopen(record_path, "a");
    if (file) {
        fputs(line->str, file);
        fclose(file);
    }
}

static void on_method_call(GDBusConnection* connection, const char* sender, const char* path,
    const char* interface, const char* method, GVariant* parameters,
    GDBusMethodInvocation* invocation, gpointer data)
{
    (void)sender;
    (void)data;
    if (g_str_equal(method, "Notify")) {
        guint32 replaces = 0;
        g_variant_get_child(parameters, 1, "u", &replaces);
        const guint32 id = replaces ? replaces : ++last_id;
        record_notify(id, parameters);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (g_str_equal(method, "CloseNotification")) {
        g_dbus_method_invocation_return_value(invocation, NULL);
    } else if (g_str_equal(method, "GetCapabilities")) {
        const char* capabilities[] = { "actions", "body", NULL };
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (g_str_equal(method, "GetServerInformation")) {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(ssss)", "stand-in", "vantress tests", "1", "1.2"));
    } else if (g_str_equal(method, "Invoke")) {
        guint32 id = 0;
        const char* key = NULL;
        g_variant_get(parameters, "(u&s)", &id, &key);
        g_dbus_connection_emit_signal(connection, NULL, path, "org.freedesktop.Notifications",
            "ActionInvoked", g_variant_new("(us)", id, key), NULL);
        g_dbus_method_invocation_return_value(invocation, NULL);
    } else {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
            "no method %s.%s", interface, method);
    }
}

static const GDBusInterfaceVTable VTABLE = { on_method_call, NULL, NULL, { 0 } };

static GMainLoop* loop;
static GDBusNodeInfo* node;

static void on_bus(GDBusConnection* connection, const char* name, gpointer data)
{
    (void)name;
    (void)data;
    for (GDBusInterfaceInfo** interface = node->interfaces; *interface; ++interface)
        g_dbus_connection_register_object(
            connection, "/org/freedesktop/Notifications", *interface, &VTABLE, NULL, NULL, NULL);
}

static void on_name(GDBusConnection* connection, const char* name, gpointer data)
{
    (void)connection;
    (void)name;
    (void)data;
    puts("ready");
    fflush(stdout);
}

static void on_name_lost(GDBusConnection* connection, const char* name, gpointer data)
{
    (void)connection;
    (void)data;
    fprintf(stderr, "lost or could not own %s\n", name);
    g_main_loop_quit(loop);
}

static gboolean on_stop(gpointer data)
{
    (void)data;
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s RECORD_FILE\n", argv[0]);
        return 2;
    }
    record_path = argv[1];
    loop = g_main_loop_new(NULL, FALSE);
    node = g_dbus_node_info_new_for_xml(INTERFACES, NULL);
    const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications",
        G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name, on_name_lost, NULL, NULL);
    g_unix_signal_add(SIGTERM, on_stop, NULL);
    g_main_loop_run(loop);
    g_bus_unown_name(owner);
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop);
    return 0;
}
