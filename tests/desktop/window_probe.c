/* window_probe PID [close] — finds the top-level X11 window of process PID and prints
 * "TITLE\tWIDTH\tHEIGHT\tMIN_WIDTH\tMIN_HEIGHT"; with "close" it then asks the window to close
 * the way a window manager's close button does (WM_DELETE_WINDOW). Exits 1 when no window is found.
 * Used by the desktop tests to see the native title and to close a plainly launched program. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "x11_window.h"

static char* window_title(Display* display, Window window)
{
    Atom type;
    int format;
    unsigned long count, remaining;
    unsigned char* data = NULL;
    Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    if (XGetWindowProperty(
            display, window, name, 0, 1024, False, utf8, &type, &format, &count, &remaining, &data)
            == Success
        && data) {
        char* title = strdup((char*)data);
        XFree(data);
        return title;
    }
    char* legacy = NULL;
    if (XFetchName(display, window, &legacy) && legacy) {
        char* title = strdup(legacy);
        XFree(legacy);
        return title;
    }
    return strdup("");
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: window_probe PID [close]\n");
        return 2;
    }
    const long wanted = atol(argv[1]);
    const int close = argc > 2 && strcmp(argv[2], "close") == 0;
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "cannot open display\n");
        return 2;
    }
    Window root, parent, *children = NULL;
    unsigned int count = 0;
    int found = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned int index = 0; index < count && !found; ++index) {
        Window window = children[index];
        XWindowAttributes attributes;
        if (window_pid(display, window) != wanted
            || !XGetWindowAttributes(display, window, &attributes)
            || attributes.map_state != IsViewable)
            continue;
        found = 1;
        XSizeHints hints;
        long supplied = 0;
        int min_width = 0, min_height = 0;
        if (XGetWMNormalHints(display, window, &hints, &supplied) && (hints.flags & PMinSize)) {
            min_width = hints.min_width;
            min_height = hints.min_height;
        }
        char* title = window_title(display, window);
        printf("%s\t%d\t%d\t%d\t%d\n", title, attributes.width, attributes.height, min_width,
            min_height);
        free(title);
        if (close) {
            XEvent event;
            memset(&event, 0, sizeof event);
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, window, False, NoEventMask, &event);
            XFlush(display);
        }
    }
    if (children)
        XFree(children);
    XCloseDisplay(display);
    return found ? 0 : 1;
}
