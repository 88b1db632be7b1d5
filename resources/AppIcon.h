#pragma once

#include <QIcon>

// The program's own icon in every size it ships, compiled into the executable so
// the window, the task bar and the about box show it also when the program runs
// from the build tree or the desktop's icon theme lacks it.
QIcon AppIcon();
