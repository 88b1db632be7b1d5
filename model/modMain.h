#pragma once

#include <QString>

class QWidget;

// Shared routines: the program's identity, message boxes and requests to the desktop.

// Base name of the executable: the settings' application name, the first word of
// the main window's caption and the title of every message box.
QString ProgramName();
// The folder that holds the executable.
QString ProgramFolder();

// Modal message box titled with the program name: the text, an OK button, no icon.
void MsgBox(QWidget *parent, const QString &text);

// Keeps form above all other windows when flag is True (-1); any other value takes
// that back.
void SetTopMost(QWidget *form, int flag);
// Opens a file path or web address with the desktop's associated program. Never
// blocks and reports nothing.
void ShellOpen(const QString &target);
