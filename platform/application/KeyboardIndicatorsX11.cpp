#include "platform/application/KeyboardIndicators.h"

#include <QGuiApplication>

// Xlib's headers define macros (None, Bool, KeyPress...) that clash with
// Qt's names, so they come last and stay in this file.
#include <X11/XKBlib.h>

namespace {

Display* x11Display()
{
    if (!qGuiApp)
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

const char* indicatorName(KeyboardIndicator indicator)
{
    switch (indicator) {
    case KeyboardIndicator::CapsLock:
        return "Caps Lock";
    case KeyboardIndicator::NumLock:
        return "Num Lock";
    }
    return "";
}

} // namespace

std::optional<bool> keyboardIndicator(KeyboardIndicator indicator)
{
    Display* display = x11Display();
    if (!display)
        return std::nullopt;
    // The atoms are the display's for its whole life; ask for them once.
    static Display* atomsOf = nullptr;
    static Atom atoms[2] = {0, 0};
    if (atomsOf != display) {
        atomsOf = display;
        atoms[0] = XInternAtom(display, indicatorName(KeyboardIndicator::CapsLock), False);
        atoms[1] = XInternAtom(display, indicatorName(KeyboardIndicator::NumLock), False);
    }
    const Atom name = atoms[indicator == KeyboardIndicator::CapsLock ? 0 : 1];
    Bool on = False;
    if (!name || !XkbGetNamedIndicator(display, name, nullptr, &on, nullptr, nullptr))
        return std::nullopt;
    return on != False;
}
