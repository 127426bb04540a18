// Prints each startup-notification message sent on the X display (the _NET_STARTUP_INFO client
// messages to the root window, joined from their 20-byte pieces), one a line, after a first line
// "ready" once it listens. Runs until killed.
#include <X11/Xlib.h>

#include <cstdio>
#include <string>

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "startup_watch: cannot open the display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, PropertyChangeMask);
    const Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    std::string message;
    for (;;) {
        XEvent e;
        XNextEvent(display, &e);
        if (e.type != ClientMessage || e.xclient.format != 8)
            continue;
        if (e.xclient.message_type == begin)
            message.clear();
        else if (e.xclient.message_type != more)
            continue;
        for (int i = 0; i < 20; ++i) {
            const char c = e.xclient.data.b[i];
            if (c == '\0') {
                std::printf("%s\n", message.c_str());
                std::fflush(stdout);
                message.clear();
                break;
            }
            message += c;
        }
    }
}
