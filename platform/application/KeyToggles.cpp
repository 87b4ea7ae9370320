/*
 * Answers toggle-key queries from two sources: isOn prefers the keyboard's indicator and falls
 * back to the kept flag when there is none, while keyPressed and setKeptState change only the kept
 * flags. Where indicators can be read, a kept Caps Lock flag may therefore differ from what isOn
 * returns.
 */
#include "platform/application/KeyToggles.h"

#include "platform/application/KeyboardIndicators.h"

#include <QKeyEvent>

short GetKeyState(int virtualKey)
{
    return KeyToggles::instance().isOn(virtualKey) ? 1 : 0;
}

KeyToggles& KeyToggles::instance()
{
    static KeyToggles toggles;
    return toggles;
}

bool KeyToggles::isOn(int virtualKey) const
{
    switch (virtualKey) {
    case VK_CAPITAL:
        return keyboardIndicator(KeyboardIndicator::CapsLock).value_or(m_capsLock);
    case VK_NUMLOCK:
        return keyboardIndicator(KeyboardIndicator::NumLock).value_or(m_numLock);
    default:
        return keptState(virtualKey);
    }
}

bool KeyToggles::keptState(int virtualKey) const
{
    switch (virtualKey) {
    case VK_INSERT:
        return m_insert;
    case VK_CAPITAL:
        return m_capsLock;
    case VK_NUMLOCK:
        return m_numLock;
    default:
        return false;
    }
}

void KeyToggles::setKeptState(int virtualKey, bool on)
{
    switch (virtualKey) {
    case VK_INSERT:
        // The signal goes out only on a real change and after m_insert is stored, so a slot that
        // calls isOn already reads the new value.
        if (m_insert != on) {
            m_insert = on;
            emit insertChanged(on);
        }
        break;
    case VK_CAPITAL:
        m_capsLock = on;
        break;
    case VK_NUMLOCK:
        m_numLock = on;
        break;
    default:
        break;
    }
}

void KeyToggles::keyPressed(const QKeyEvent& event)
{
    if (event.isAutoRepeat())
        return;
    switch (event.key()) {
    case Qt::Key_Insert:
        // The keypad modifier is not in this mask, so a plain Insert from the numeric pad flips
        // the toggle too.
        if (!(event.modifiers()
                & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            setKeptState(VK_INSERT, !m_insert);
        break;
    case Qt::Key_CapsLock:
        setKeptState(VK_CAPITAL, !m_capsLock);
        break;
    case Qt::Key_NumLock:
        setKeptState(VK_NUMLOCK, !m_numLock);
        break;
    default:
        break;
    }
}
