#pragma once

#include <QIcon>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <exception>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

class QObject;
class QWidget;
class ApplicationHooks;

// The application object: its title, its icon, the idle and hint events,
// and the error box for an exception that leaves one of our handlers. There
// is one, `Application`. It asks nothing of Qt until a QApplication exists.
class TApplication {
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // The text of the taskbar button and the caption of the error box; the
    // program's file name until one is set.
    QString Title() const;
    void setTitle(const QString& title);

    // Assigning copies the picture; it becomes every window's default icon.
    QIcon Icon() const;
    void setIcon(const QIcon& icon);

    // The idle event: raised each time the event queue has run empty. A
    // handler that leaves Done false is raised again at once; with Done true
    // the application waits for the next event first.
    using TIdleEvent = std::function<void(QObject* Sender, bool& Done)>;
    void setOnIdle(TIdleEvent handler);
    const TIdleEvent& OnIdle() const { return m_onIdle; }

    // The current hint text, and the event raised each time it changes to a
    // different text. At every idle, before the idle event, the hint becomes
    // that of the control under the mouse pointer or of its nearest parent
    // with a hint; a highlighted menu item sets it to the item's hint. Only
    // the long part of a hint counts: the text after its first "|", or all
    // of it when there is none.
    const QString& Hint() const { return m_hint; }
    void setHint(const QString& hint);
    using TNotifyEvent = std::function<void(QObject* Sender)>;
    void setOnHint(TNotifyEvent handler);
    const TNotifyEvent& OnHint() const { return m_onHint; }

    // Runs one idle step now, as the event loop does before it waits.
    void Idle();

    // Handles the events that are waiting and returns; never waits for more,
    // and runs no idle step.
    void ProcessMessages();

    // The main form is the first form made while there is none; closing it
    // ends the program. A new main form (there is one per run; tests make
    // one after another) starts with the application not terminated.
    QWidget* MainForm() const { return m_mainForm; }
    void formCreated(QWidget* form);
    // Tells the application to end: Terminated turns true, and the event
    // loop, when one runs, ends once control gets back to it.
    void Terminate();
    bool Terminated() const { return m_terminated; }

    // Shows the error box for an exception that left a handler: the message
    // titled with Title, a full stop appended when its last character sorts
    // after ".". The program goes on.
    void ShowException(const QString& message);
    // The same for whatever is being thrown; call from a catch block only.
    void HandleException() noexcept;

    // Runs fn and shows any exception that leaves it. Every handler of ours
    // that Qt calls is entered through here, so none ever crosses Qt.
    template<typename F>
    void Run(F&& fn) noexcept
    {
        try {
            std::forward<F>(fn)();
        } catch (...) {
            HandleException();
        }
    }

    // --- Restore, bring to front and the minimised state are declared here.
    // (TApplicationWindows.cpp)

    // Whether the application is minimised, which it is when its main window
    // (the first QMainWindow among the top-level widgets) is.
    bool IsIconic() const;
    // When minimised: shows the main window again, with any box that is open
    // over it, and gives the focus back to the control that had it.
    void Restore();
    // Raises and activates the most recently active window of the program
    // (the main window, or a dialog over it), if it is visible and enabled.
    void BringToFront();

private:
    void ensureHooks();
    friend class ApplicationHooks;

    QString m_title;
    QString m_hint;
    TIdleEvent m_onIdle;
    TNotifyEvent m_onHint;
    QIcon m_icon;
    QPointer<ApplicationHooks> m_hooks;
    bool m_inIdle = false;
    QPointer<QWidget> m_mainForm;
    bool m_terminated = false;
};

extern TApplication Application;

// The long part of a hint: the text after the first "|", else all of it.
QString GetLongHint(const QString& hint);

// The hint of a widget or menu action, kept as a property of its own and
// never shown as a tooltip.
QString hintOf(const QObject* object);
void setHintOf(QObject* object, const QString& hint);

// The message appended with a full stop when its last character sorts
// after ".", as the error box shows it.
QString withFullStop(const QString& message);

namespace detail {

template<typename F, typename Tuple, std::size_t... I>
constexpr bool invocableWithPrefix(std::index_sequence<I...>)
{
    return std::is_invocable_v<F&, std::tuple_element_t<I, Tuple>...>;
}

// Calls fn with as many of the leading arguments as it takes, as Qt does
// for a slot with fewer parameters than its signal.
template<std::size_t N, typename F, typename Tuple>
void callWithPrefix(F& fn, Tuple& args)
{
    if constexpr (invocableWithPrefix<F, Tuple>(std::make_index_sequence<N> {})) {
        [&]<std::size_t... I>(std::index_sequence<I...>)
        {
            fn(std::get<I>(args)...);
        }
        (std::make_index_sequence<N> {});
    } else if constexpr (N > 0) {
        callWithPrefix<N - 1>(fn, args);
    } else {
        static_assert(N > 0, "the handler takes none of the signal's arguments");
    }
}

} // namespace detail

// Wraps a callable so that calling it runs through Application.Run; for
// connecting our handlers to Qt signals.
template<typename F>
auto guarded(F fn)
{
    return [fn = std::move(fn)](auto&&... args) mutable {
        auto arguments = std::forward_as_tuple(std::forward<decltype(args)>(args)...);
        Application.Run([&] { detail::callWithPrefix<sizeof...(args)>(fn, arguments); });
    };
}
