#include "platform/application/KeyboardIndicators.h"

#include <QAbstractEventDispatcher>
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

// The indicators are asked of the server once each time the event loop
// wakes: the status bar reads two of them at a time, and each question is
// a round trip. Whatever changed the server's state since (a key pressed
// here or in another program) comes with an event, which wakes the loop.
struct Indicators {
    Display* display = nullptr;
    int capsLock = -1; // indicator numbers; -1 when the keyboard has none
    int numLock = -1;
    bool current = false;
    unsigned int state = 0;

    void useDisplay(Display* d)
    {
        if (display == d)
            return;
        display = d;
        current = false;
        capsLock = numberOf("Caps Lock");
        numLock = numberOf("Num Lock");
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(qGuiApp->thread()))
            QObject::connect(
                dispatcher, &QAbstractEventDispatcher::awake, qGuiApp, [this] { current = false; });
    }

    int numberOf(const char* name) const
    {
        int number = -1;
        const Atom atom = XInternAtom(display, name, False);
        if (!atom || !XkbGetNamedIndicator(display, atom, &number, nullptr, nullptr, nullptr))
            return -1;
        return number;
    }

    std::optional<bool> isOn(int number)
    {
        if (number < 0 || number >= XkbNumIndicators)
            return std::nullopt;
        if (!current) {
            if (XkbGetIndicatorState(display, XkbUseCoreKbd, &state) != Success)
                return std::nullopt;
            current = true;
        }
        return (state & (1u << number)) != 0;
    }
};

} // namespace

std::optional<bool> keyboardIndicator(KeyboardIndicator indicator)
{
    Display* display = x11Display();
    if (!display)
        return std::nullopt;
    static Indicators indicators;
    indicators.useDisplay(display);
    return indicators.isOn(
        indicator == KeyboardIndicator::CapsLock ? indicators.capsLock : indicators.numLock);
}
