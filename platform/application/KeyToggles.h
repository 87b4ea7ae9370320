#pragma once

#include <QObject>

class QKeyEvent;

// The keyboard's three toggle keys, as the class library's GetKeyState
// reports them.
inline constexpr int VK_CAPITAL = 0x14;
inline constexpr int VK_INSERT = 0x2D;
inline constexpr int VK_NUMLOCK = 0x90;

// The state of a toggle key: the lowest bit is 1 while the key is toggled
// on. Any other key reads 0.
short GetKeyState(int virtualKey);

// Where the toggles come from. Caps Lock and Num Lock are read from the
// keyboard's indicators where the display is X11, as the server has them
// since the event loop last woke (a change comes with an event). Elsewhere,
// and for Insert everywhere, the application keeps them itself: each press
// of the key that reaches a form flips it. Insert starts on, Caps Lock and
// Num Lock off.
//
// Every editor follows the Insert toggle: it overwrites while the toggle is
// off (insertChanged tells them). One object, for the whole run.
class KeyToggles : public QObject {
    Q_OBJECT
public:
    static KeyToggles& instance();

    bool isOn(int virtualKey) const;

    // The toggle the application keeps for the key; for tests, and for
    // Insert the same as a press of the key when it changes the state.
    bool keptState(int virtualKey) const;
    void setKeptState(int virtualKey, bool on);

    // A key press on its way to a form, before anyone else sees it. Insert
    // without Shift, Ctrl or Alt (with them it is paste and copy) flips the
    // Insert toggle; Caps Lock and Num Lock flip their kept state. Repeats
    // of a held key flip nothing.
    void keyPressed(const QKeyEvent& event);

signals:
    void insertChanged(bool on);

private:
    KeyToggles() = default;
    bool m_insert = true;
    bool m_capsLock = false;
    bool m_numLock = false;
};
