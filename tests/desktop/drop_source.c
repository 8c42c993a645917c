/* drop_source PID X Y URI [text] — drags URI onto the top-level X11 window of process PID the way a
 * file manager does, over the XDND protocol (version 5): it offers "text/uri-list" and "text/plain"
 * (with "text", only "text/plain", as an editor dragging a selection does), moves to (X, Y) inside
 * the window, and drops there even when the window refuses the drag (a careless source must not get
 * through either). It answers the window's requests for the data and prints one line,
 * "ACCEPTED REQUESTS FINISHED": whether the last status accepted the drag ("accepted" or
 * "refused"), how many times the window asked for the data, and how the window finished the drop
 * ("success", "failure" or "none" when it sent no answer).
 * Exits 1 when there is no such window or it does not take part in XDND.
 *
 * drop_source PID pointer X1 Y1 X2 Y2 — presses the first mouse button at (X1, Y1) inside the
 * window, moves the real pointer to (X2, Y2) in steps and releases it there: a drag the page makes
 * itself. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "x11_window.h"

#define XDND_VERSION 5

typedef struct {
    Atom aware, enter, position, status, drop, finished, leave, selection, action_copy;
    Atom uri_list, text_plain, utf8_string, targets;
} Atoms;

static Window find_window(Display* display, long wanted)
{
    Window root, parent, *children = NULL, found = None;
    unsigned int count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned int index = 0; index < count && found == None; ++index) {
        XWindowAttributes attributes;
        if (window_pid(display, children[index]) == wanted
            && XGetWindowAttributes(display, children[index], &attributes)
            && attributes.map_state == IsViewable)
            found = children[index];
    }
    if (children)
        XFree(children);
    return found;
}

static int is_xdnd_aware(Display* display, Window window, Atom aware)
{
    Atom type;
    int format;
    unsigned long count, remaining;
    unsigned char* data = NULL;
    int result = XGetWindowProperty(display, window, aware, 0, 1, False, AnyPropertyType, &type,
                     &format, &count, &remaining, &data)
            == Success
        && data && count == 1;
    if (data)
        XFree(data);
    return result;
}

static void send_message(
    Display* display, Window target, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

static int text_only = 0;

static void answer_request(
    Display* display, const Atoms* atoms, XSelectionRequestEvent* request, const char* uri)
{
    XEvent reply;
    memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request->requestor;
    reply.xselection.selection = request->selection;
    reply.xselection.target = request->target;
    reply.xselection.time = request->time;
    Atom property = request->property != None ? request->property : request->target;
    reply.xselection.property = property;
    if (request->target == atoms->targets) {
        Atom offered[] = { atoms->targets, atoms->text_plain, atoms->utf8_string, atoms->uri_list };
        XChangeProperty(display, request->requestor, property, XA_ATOM, 32, PropModeReplace,
            (unsigned char*)offered, text_only ? 3 : 4);
    } else if (request->target == atoms->uri_list && !text_only) {
        char list[4096];
        snprintf(list, sizeof list, "%s\r\n", uri);
        XChangeProperty(display, request->requestor, property, atoms->uri_list, 8, PropModeReplace,
            (unsigned char*)list, (int)strlen(list));
    } else if (request->target == atoms->text_plain || request->target == atoms->utf8_string) {
        XChangeProperty(display, request->requestor, property, request->target, 8, PropModeReplace,
            (const unsigned char*)uri, (int)strlen(uri));
    } else {
        reply.xselection.property = None;
    }
    XSendEvent(display, request->requestor, False, NoEventMask, &reply);
    XFlush(display);
}

static long now_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

/* Serves data requests until a client message of `wanted` type arrives or `timeout_ms` pass.
 * Returns 1 and fills `message` when it arrived. */
static int wait_for(Display* display, const Atoms* atoms, Atom wanted, const char* uri,
    long timeout_ms, int* requests, XClientMessageEvent* message)
{
    const long deadline = now_ms() + timeout_ms;
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionRequest) {
                ++*requests;
                answer_request(display, atoms, &event.xselectionrequest, uri);
            } else if (event.type == ClientMessage && event.xclient.message_type == wanted) {
                *message = event.xclient;
                return 1;
            }
        }
        const long left = deadline - now_ms();
        if (left <= 0)
            return 0;
        struct pollfd descriptor = { .fd = ConnectionNumber(display), .events = POLLIN };
        poll(&descriptor, 1, (int)left);
    }
}

static void pause_ms(long milliseconds)
{
    struct timespec pause = { milliseconds / 1000, (milliseconds % 1000) * 1000000L };
    nanosleep(&pause, NULL);
}

static int drag_pointer(Display* display, Window target, int x1, int y1, int x2, int y2)
{
    int root_x1, root_y1, root_x2, root_y2;
    Window child;
    XTranslateCoordinates(
        display, target, DefaultRootWindow(display), x1, y1, &root_x1, &root_y1, &child);
    XTranslateCoordinates(
        display, target, DefaultRootWindow(display), x2, y2, &root_x2, &root_y2, &child);
    XTestFakeMotionEvent(display, -1, root_x1, root_y1, CurrentTime);
    XSync(display, False);
    pause_ms(100);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    pause_ms(100);
    const int steps = 20;
    for (int step = 1; step <= steps; ++step) {
        XTestFakeMotionEvent(display, -1, root_x1 + (root_x2 - root_x1) * step / steps,
            root_y1 + (root_y2 - root_y1) * step / steps, CurrentTime);
        XSync(display, False);
        pause_ms(50);
    }
    pause_ms(200);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    pause_ms(100);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 7 && strcmp(argv[2], "pointer") == 0) {
        Display* display = XOpenDisplay(NULL);
        if (!display) {
            fprintf(stderr, "cannot open display\n");
            return 2;
        }
        const Window target = find_window(display, atol(argv[1]));
        if (target == None) {
            fprintf(stderr, "no window for process %s\n", argv[1]);
            XCloseDisplay(display);
            return 1;
        }
        drag_pointer(display, target, atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
        XCloseDisplay(display);
        return 0;
    }
    if (argc != 5 && !(argc == 6 && strcmp(argv[5], "text") == 0)) {
        fprintf(stderr,
            "usage: drop_source PID X Y URI [text] | drop_source PID pointer X1 Y1 X2 Y2\n");
        return 2;
    }
    const long pid = atol(argv[1]);
    const int x = atoi(argv[2]), y = atoi(argv[3]);
    const char* uri = argv[4];
    text_only = argc == 6;
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "cannot open display\n");
        return 2;
    }
    Atoms atoms = {
        .aware = XInternAtom(display, "XdndAware", False),
        .enter = XInternAtom(display, "XdndEnter", False),
        .position = XInternAtom(display, "XdndPosition", False),
        .status = XInternAtom(display, "XdndStatus", False),
        .drop = XInternAtom(display, "XdndDrop", False),
        .finished = XInternAtom(display, "XdndFinished", False),
        .leave = XInternAtom(display, "XdndLeave", False),
        .selection = XInternAtom(display, "XdndSelection", False),
        .action_copy = XInternAtom(display, "XdndActionCopy", False),
        .uri_list = XInternAtom(display, "text/uri-list", False),
        .text_plain = XInternAtom(display, "text/plain", False),
        .utf8_string = XInternAtom(display, "UTF8_STRING", False),
        .targets = XInternAtom(display, "TARGETS", False),
    };
    const Window target = find_window(display, pid);
    if (target == None || !is_xdnd_aware(display, target, atoms.aware)) {
        fprintf(stderr, "no XDND-aware window for process %ld\n", pid);
        XCloseDisplay(display);
        return 1;
    }
    int root_x = 0, root_y = 0;
    Window child;
    XTranslateCoordinates(
        display, target, DefaultRootWindow(display), x, y, &root_x, &root_y, &child);

    const Window source
        = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, atoms.selection, source, CurrentTime);

    int requests = 0;
    XClientMessageEvent reply;
    if (text_only)
        send_message(display, target, atoms.enter, (long)source, (long)XDND_VERSION << 24,
            (long)atoms.text_plain, (long)atoms.utf8_string, None);
    else
        send_message(display, target, atoms.enter, (long)source, (long)XDND_VERSION << 24,
            (long)atoms.uri_list, (long)atoms.text_plain, (long)atoms.utf8_string);
    // A real pointer reports several positions on its way in; the last status is the one that
    // counts.
    int accepted = 0;
    for (int step = 0; step < 3; ++step) {
        send_message(display, target, atoms.position, (long)source, 0,
            ((long)(root_x - 2 + step) << 16) | (long)(root_y - 2 + step), CurrentTime,
            (long)atoms.action_copy);
        if (!wait_for(display, &atoms, atoms.status, uri, 5000, &requests, &reply)) {
            fprintf(stderr, "the window sent no status\n");
            XCloseDisplay(display);
            return 1;
        }
        accepted = (reply.data.l[1] & 1) != 0;
    }
    send_message(display, target, atoms.drop, (long)source, 0, CurrentTime, 0, 0);
    const char* finished = "none";
    if (wait_for(display, &atoms, atoms.finished, uri, 5000, &requests, &reply))
        finished = reply.data.l[1] & 1 ? "success" : "failure";
    // Serve any request that was on its way after the answer.
    wait_for(display, &atoms, None, uri, 300, &requests, &reply);
    printf("%s %d %s\n", accepted ? "accepted" : "refused", requests, finished);
    XDestroyWindow(display, source);
    XCloseDisplay(display);
    return 0;
}
