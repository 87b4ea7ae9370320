#include "platform/application/TForm.h"

#include "platform/application/KeyToggles.h"
#include "platform/application/TApplication.h"
#include "platform/application/TMenuItem.h"
#include "platform/application/WindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QTimerEvent>
#include <QWindow>

#include <cmath>
#include <memory>

namespace {
constexpr int DesignedFontHeight = 13;
}

TForm::TForm(QWidget* parent)
    : QMainWindow(parent)
{
    qApp->installEventFilter(this);
    Application.formCreated(this);
}

TForm::~TForm()
{
    qApp->removeEventFilter(this);
}

void TForm::setMenu(TMainMenu* menu)
{
    m_menu = menu;
    if (menu)
        menu->attach(menuBar());
}

void TForm::setActiveControl(QWidget* control)
{
    if (control)
        control->setFocus(Qt::OtherFocusReason);
}

double TForm::scaleFactor() const
{
    return QFontMetrics(font()).height() / double(DesignedFontHeight);
}

int TForm::scaled(int designed) const
{
    return int(std::lround(designed * scaleFactor()));
}

void TForm::setDesignSize(int width, int height)
{
    m_designSize = QSize(width, height);
    resize(scaled(width), scaled(height));
}

QRect TForm::wantedFrameGeometry() const
{
    if (m_keptFrame) {
        QList<QRect> areas;
        QScreen* primary = QGuiApplication::primaryScreen();
        if (primary)
            areas << primary->availableGeometry();
        for (QScreen* other : QGuiApplication::screens()) {
            if (other != primary)
                areas << other->availableGeometry();
        }
        return fitOnScreens(*m_keptFrame, areas);
    }
    QSize outer = m_designSize.isValid() ? QSize(scaled(m_designSize.width()), scaled(m_designSize.height()))
                                         : frameGeometry().size();
    QPoint topLeft = frameGeometry().topLeft();
    if (Position == poScreenCenter) {
        if (QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen()) {
            const QRect area = where->availableGeometry();
            topLeft = QPoint(area.left() + (area.width() - outer.width()) / 2,
                area.top() + (area.height() - outer.height()) / 2);
        }
    }
    return QRect(topLeft, outer);
}

void TForm::placeOnScreen()
{
    // The designed size is the outer one; the frame, once the window system
    // has told it, comes off the client area.
    QMargins frame;
    if (QWindow* window = windowHandle())
        frame = window->frameMargins();
    const QRect wanted = wantedFrameGeometry();
    resize(wanted.size().shrunkBy(frame));
    move(wanted.topLeft());
}

void TForm::keepPlacementIn(const QString& file)
{
    m_placementFile = file;
    if (const std::optional<WindowPlacement> kept = readWindowPlacement(file)) {
        m_keptFrame = kept->frame;
        m_openMaximized = kept->maximized;
    }
    if (m_openMaximized) {
        // The normal size and place first, for the window manager to give
        // back when the window is restored.
        placeOnScreen();
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}

void TForm::savePlacement()
{
    if (m_placementFile.isEmpty() || !m_shown)
        return;
    noteNormalFrame();
    if (!writeWindowPlacement(m_placementFile, {m_normalFrame, isMaximized()}))
        qWarning("%s could not be written; the window's size and place are not kept",
            qUtf8Printable(m_placementFile));
}

void TForm::showEvent(QShowEvent* event)
{
    if (!m_shown) {
        m_shown = true;
        m_normalFrame = wantedFrameGeometry();
        // A maximised window is placed by the window manager; its normal
        // place is set once it is restored.
        if (!isMaximized()) {
            placeOnScreen();
            watchPlacement();
        }
    }
    QMainWindow::showEvent(event);
}

void TForm::watchPlacement()
{
    // A window manager frames the window only after it is mapped, may place
    // it by its own rules meanwhile, and Qt tells nobody when it learns the
    // frame. So for a short while the window's outer place is compared with
    // the wanted one and set again while they differ.
    if (windowHandle()) {
        m_shownAt.start();
        m_placedTicks = 0;
        m_slowWatch = false;
        m_frameWatch.start(25, this);
    }
}

void TForm::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange && m_shown && m_openMaximized && !isMaximized()
        && !isMinimized()) {
        // Restored for the first time since it opened maximised: now that
        // the frame is known, to the outer rectangle it was closed with.
        m_openMaximized = false;
        watchPlacement();
    }
    QMainWindow::changeEvent(event);
}

void TForm::moveEvent(QMoveEvent* event)
{
    noteNormalFrame();
    QMainWindow::moveEvent(event);
}

void TForm::resizeEvent(QResizeEvent* event)
{
    noteNormalFrame();
    QMainWindow::resizeEvent(event);
}

void TForm::noteNormalFrame()
{
    if (!m_shown || !isVisible()
        || (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)))
        return;
    m_normalFrame = windowHandle() ? windowHandle()->frameGeometry() : frameGeometry();
}

void TForm::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_frameWatch.timerId()) {
        QMainWindow::timerEvent(event);
        return;
    }
    QWindow* window = windowHandle();
    if (!window || m_shownAt.elapsed() > 30000 || isMaximized() || isMinimized()) {
        m_frameWatch.stop();
        return;
    }
    // Without a frame yet the window manager has not taken the window. A
    // manager that is still starting takes over windows already mapped only
    // once it is ready, which on a busy machine can be seconds later; after
    // the first moments the watch goes on at a slower pace.
    if (window->frameMargins().isNull()) {
        if (m_shownAt.elapsed() > 2000 && !m_slowWatch) {
            m_slowWatch = true;
            m_frameWatch.start(250, this);
        }
        return;
    }
    // The window's own frame geometry: the widget's copy of the frame is
    // updated lazily and can lag behind a frame that arrived late.
    if (window->frameGeometry() == wantedFrameGeometry()) {
        // Settled once it stays right for a few ticks after framing.
        if (++m_placedTicks >= 8)
            m_frameWatch.stop();
        return;
    }
    m_placedTicks = 0;
    placeOnScreen();
}

void TForm::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    if (OnCloseQuery) {
        TCloseQueryEvent handler = OnCloseQuery;
        bool failed = true;
        Application.Run([&] {
            handler(this, canClose);
            failed = false;
        });
        // A close question that fails keeps the window open.
        if (failed)
            canClose = false;
    }
    if (canClose) {
        event->accept();
        if (Application.MainForm() == this) {
            savePlacement();
            Application.Terminate();
        }
    } else {
        event->ignore();
    }
}

bool TForm::eventFilter(QObject* watched, QEvent* event)
{
    const bool shortcutOverride = event->type() == QEvent::ShortcutOverride;
    if ((event->type() != QEvent::KeyPress && !shortcutOverride) || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != this || m_passing.contains(event))
        return false;

    // The menu items carry their shortcuts as Qt actions do, so that menus
    // and screen readers show them; but the menu system here takes them as
    // key presses, so Qt must never fire them as shortcuts of its own.
    if (shortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!m_menu || !m_menu->FindShortCut(keyCombination(*key)))
            return false;
        event->accept();
        return true;
    }

    // Qt hands an unused key on to the parents of its receiver; the copy
    // that goes on its way is not looked at again.
    auto* key = static_cast<QKeyEvent*>(event);
    bool usedUp = true;
    Application.Run([&] { usedUp = keyDown(watched, key); });
    if (!usedUp) {
        QPointer<QWidget> receiver = widget;
        std::unique_ptr<QEvent> copy(key->clone());
        m_passing.insert(copy.get());
        if (receiver)
            QCoreApplication::sendEvent(receiver, copy.get());
        m_passing.remove(copy.get());
    }
    event->accept();
    return true;
}

QKeyCombination TForm::keyCombination(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers shift
        = event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return QKeyCombination(shift, Qt::Key(event.key()));
}

bool TForm::keyDown(QObject* /*receiver*/, QKeyEvent* event)
{
    // The keyboard's toggles change before anyone sees the key, as the
    // keyboard's own do.
    KeyToggles::instance().keyPressed(*event);
    const QKeyCombination combination = keyCombination(*event);
    const Qt::KeyboardModifiers shift = combination.keyboardModifiers();
    if (m_menu && m_menu->IsShortCut(combination))
        return true;
    if (KeyPreview && OnKeyDown) {
        int key = event->key();
        TKeyEvent handler = OnKeyDown;
        handler(this, key, shift);
        if (key == 0)
            return true;
    }
    return false;
}
