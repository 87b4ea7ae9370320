#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// The ends of the program that come from outside it, turned into calls on
// the event loop where the program can still act: SIGTERM and SIGHUP (a
// shut-down, a logout without a session manager, a closed terminal, kill),
// SIGINT (Ctrl+C in the terminal it was started from), and the loss of the
// display.
//
// A signal only writes its number into a pipe (nothing else is safe in a
// handler); the event loop reads it, also inside a modal box, and calls
// onEnd. Once onEnd returns, the process ends by the same signal, promptly
// and without a question, as a program that did not catch it would.
//
// When the X server goes, Qt ends the process with exit(1) once it has said
// so in a warning; onEnd runs at that warning, while the window and its
// pages still exist.
//
// A signal that was ignored when the program started (nohup, a shell's
// background job) stays ignored.
//
// One at a time; the signals' former handling comes back when it goes.
class EndSignals : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void()>;
    explicit EndSignals(Handler onEnd);
    ~EndSignals() override;

private:
    void signalled();

    Handler m_onEnd;
    QSocketNotifier* m_notifier = nullptr;
};
