#pragma once

class QWidget;

// Makes a top-level widget, before it is shown, one of the program's boxes:
// a dialog's decorations only (a title and a close box, no minimise or
// maximise) under whichever window manager runs. Every message box and
// error box of the program comes through here.
void prepareBoxWindow(QWidget& box);

// The window a box belongs to: the one in use, else the program's main
// window, shown or not (minimised, or not yet shown at start-up). Null
// only while the program has no main window.
QWidget* boxOwner();
