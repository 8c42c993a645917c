// What the X11 test helpers share: finding a top-level window by the process that owns it.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// The process id a window advertises in _NET_WM_PID, or -1.
static inline long window_pid(Display* display, Window window)
{
    Atom type;
    int format;
    unsigned long count, remaining;
    unsigned char* data = NULL;
    long pid = -1;
    Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (property != None
        && XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
               &count, &remaining, &data)
            == Success
        && data && count == 1)
        pid = (long)*(unsigned long*)data;
    if (data)
        XFree(data);
    return pid;
}
