// The one program window: 480 × 720, fixed, centred on the display under the pointer.
#pragma once

#include <QSize>

class QWindow;

namespace WindowSetup {
inline constexpr QSize kSize{480, 720};

// Restores a full-screen, maximised or minimised window, fixes its size, takes away the
// maximise button, centres it, then shows and focuses it.
void prepareAndShow(QWindow *window);
// Brings an already shown window to the front (another copy was started).
void bringToFront(QWindow *window);
}  // namespace WindowSetup
