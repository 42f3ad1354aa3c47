// Vantelo's pictures, drawn by the program itself: the notification-area
// icon and the splash picture of the start-up dialog.
#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>

// The notification-area icon (picture 101).
QIcon LoadTrayIcon();
// The splash picture (picture 103) in the given size in pixels.
QImage LoadWelcomeBitmap(const QSize& size);
