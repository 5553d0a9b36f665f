// Debugging aids for scripts (screenshots, start-up timing), off unless asked for:
//   PELLORA_TRACE_ROUTES=1   prints "route: <name>", "dialog: <screen>", "sheet: <screen>"
//                            to stderr when they come on screen, and "x-client-message",
//                            "close-event" as a close request arrives;
//   PELLORA_TRACE_STARTUP=1  prints "first-frame-epoch-ms: <ms>" on the first frame shown and
//                            "first-screen-epoch-ms: <ms>" on the first with a route on it.
// They change nothing the program does.
#pragma once

class QQuickWindow;

namespace DebugTrace {
void install(QQuickWindow *window);
}
