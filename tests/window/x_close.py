"""Closes a program's windows as a window manager's close button does: a WM_DELETE_WINDOW
message to each top-level window whose _NET_WM_PID is the program's (Xlib through ctypes)."""
import ctypes


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("l", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33


def close_windows(display_name, pid):
    """Sends the close request to `pid`'s windows on `display_name`; how many got one."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XInternAtom.restype = ctypes.c_ulong
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    display = ctypes.c_void_p(x.XOpenDisplay(display_name.encode()))
    if not display.value:
        raise RuntimeError("cannot open the display " + display_name)
    try:
        protocols = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
        delete = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        pid_atom = x.XInternAtom(display, b"_NET_WM_PID", 0)
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        x.XQueryTree(display, ctypes.c_ulong(x.XDefaultRootWindow(display)), ctypes.byref(root),
                     ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count))
        sent = 0
        for i in range(count.value):
            window = children[i]
            kind, fmt = ctypes.c_ulong(), ctypes.c_int()
            items, after = ctypes.c_ulong(), ctypes.c_ulong()
            data = ctypes.POINTER(ctypes.c_ubyte)()
            if x.XGetWindowProperty(display, ctypes.c_ulong(window), ctypes.c_ulong(pid_atom), 0,
                                    1, 0, 0, ctypes.byref(kind), ctypes.byref(fmt),
                                    ctypes.byref(items), ctypes.byref(after),
                                    ctypes.byref(data)) != 0 or not items.value:
                continue
            owner = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
            x.XFree(data)
            if owner != pid:
                continue
            event = _XEvent()
            event.xclient.type = _CLIENT_MESSAGE
            event.xclient.window = window
            event.xclient.message_type = protocols
            event.xclient.format = 32
            event.xclient.l[0] = delete
            x.XSendEvent(display, ctypes.c_ulong(window), 0, 0, ctypes.byref(event))
            sent += 1
        x.XFlush(display)
        if children:
            x.XFree(children)
        return sent
    finally:
        x.XCloseDisplay(display)
