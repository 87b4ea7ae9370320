#include "platform/application/TApplication.h"

#include "platform/Exception.h"
#include "platform/dialogs/DialogAnswerer.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFileInfo>
#include <QStatusTipEvent>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <QWidget>

TApplication Application;

namespace {
const char* const hintProperty = "Hint";
}

// Connects the application object to the running QApplication: the event
// loop's idle moment, and the status texts that menus send while an item is
// highlighted. Lives as a child of the QApplication and lets go of
// everything Qt-owned when that goes.
class ApplicationHooks : public QObject {
public:
    explicit ApplicationHooks(TApplication& application)
        : QObject(qApp)
        , m_application(application)
    {
        qApp->installEventFilter(this);
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(qApp->thread()))
            connect(
                dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { m_application.Idle(); });
    }

    ~ApplicationHooks() override
    {
        m_application.m_icon = QIcon();
        m_application.m_onIdle = nullptr;
        m_application.m_onHint = nullptr;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::StatusTip && QApplication::activePopupWidget())
            m_application.setHint(GetLongHint(static_cast<QStatusTipEvent*>(event)->tip()));
        return QObject::eventFilter(watched, event);
    }

private:
    TApplication& m_application;
};

TApplication::TApplication() = default;

TApplication::~TApplication() = default;

void TApplication::ensureHooks()
{
    if (!m_hooks && qApp)
        m_hooks = new ApplicationHooks(*this);
}

QString TApplication::Title() const
{
    if (!m_title.isEmpty())
        return m_title;
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

void TApplication::setTitle(const QString& title)
{
    m_title = title;
}

QIcon TApplication::Icon() const
{
    return m_icon;
}

void TApplication::setIcon(const QIcon& icon)
{
    ensureHooks();
    m_icon = icon;
    QApplication::setWindowIcon(icon);
}

void TApplication::setOnIdle(TIdleEvent handler)
{
    ensureHooks();
    m_onIdle = std::move(handler);
}

void TApplication::setOnHint(TNotifyEvent handler)
{
    ensureHooks();
    m_onHint = std::move(handler);
}

void TApplication::setHint(const QString& hint)
{
    if (hint == m_hint)
        return;
    m_hint = hint;
    if (m_onHint) {
        TNotifyEvent handler = m_onHint;
        Run([&] { handler(nullptr); });
    }
}

void TApplication::Idle()
{
    if (m_inIdle)
        return;
    m_inIdle = true;
    // While a menu is open, its highlighted item owns the hint.
    if (!QApplication::activePopupWidget()) {
        QString hint;
        for (QWidget* w = QApplication::widgetAt(QCursor::pos()); w; w = w->parentWidget()) {
            const QString own = hintOf(w);
            if (!own.isEmpty()) {
                hint = GetLongHint(own);
                break;
            }
        }
        setHint(hint);
    }
    bool done = true;
    if (m_onIdle) {
        TIdleEvent handler = m_onIdle;
        Run([&] { handler(nullptr, done); });
    }
    m_inIdle = false;
    if (!done && m_hooks)
        QTimer::singleShot(0, m_hooks, [] {});
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::formCreated(QWidget* form)
{
    if (m_mainForm)
        return;
    m_mainForm = form;
    m_terminated = false;
}

void TApplication::Terminate()
{
    m_terminated = true;
    // Outside an event loop (a test's) there is nothing to end, and Qt would
    // make the next loop of any kind, a modal box's too, end at once.
    if (qApp && QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

void TApplication::ShowException(const QString& message)
{
    DialogAnswerer::current().messageBox({mtError, Title(), withFullStop(message), {mbOK}});
}

void TApplication::HandleException() noexcept
{
    QString message;
    try {
        throw;
    } catch (const Exception& e) {
        message = e.message();
    } catch (const std::exception& e) {
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown exception");
    }
    try {
        ShowException(message);
    } catch (...) {
        qCritical("exception while showing an error: %s", qPrintable(message));
    }
}

QString GetLongHint(const QString& hint)
{
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.mid(bar + 1);
}

QString hintOf(const QObject* object)
{
    return object ? object->property(hintProperty).toString() : QString();
}

void setHintOf(QObject* object, const QString& hint)
{
    object->setProperty(hintProperty, hint);
    // Menus report a highlighted action's status tip; it carries the long
    // part so that the hint follows the highlight.
    if (auto* action = qobject_cast<QAction*>(object))
        action->setStatusTip(GetLongHint(hint));
}

QString withFullStop(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}
