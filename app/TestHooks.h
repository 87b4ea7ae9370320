#pragma once

class TKalamoForm;

// For end-to-end tests only, and only when the environment variable
// KALAMO_TEST_HOOKS is 1: the running instance then answers the registered
// message "Kalamo test: describe", whose wParam is an atom naming a file, by
// writing into that file (UTF-8 but for a page's hint, which is its path's
// own bytes; one record per line, fields split by tabs):
//
//   window <X window id> <minimised 0|1> <visible 0|1>
//   focus <class of the widget with the keyboard focus, empty when none>
//   modal <X window id, 0 when none> <text of the box, "\n" for a line break>
//   status <text of each panel of the status bar, left to right>
//   page <caption> <hint>              (one line per page, left to right)
//   text <the page's plain text, "\n" for a line break>   (after each page)
//
// and returning 1. Without the variable nothing of this is installed, and
// the message is unknown like any other.
void installTestHooks(TKalamoForm* form);
