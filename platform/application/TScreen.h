#pragma once

// The cursors the program sets for all of its windows.
enum TCursor { crDefault = 0, crHourGlass = -11 };

// The screen: one cursor over every window of the program, whatever each
// widget asks for, until it is set back to crDefault. There is one, Screen.
class TScreen {
public:
    TCursor Cursor() const { return m_cursor; }
    void setCursor(TCursor cursor);

private:
    TCursor m_cursor = crDefault;
};

extern TScreen Screen;
