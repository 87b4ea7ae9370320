#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

#include "platform/application/TMenuItem.h"

enum TPosition { poDesigned, poScreenCenter };

// The platform's form: a main window with the class library's key handling.
//
// Every key press meant for a widget of the form comes here first; the
// keyboard's toggles (KeyToggles) take it before anyone. A key that is the
// shortcut of an item of Menu goes to the menu system
// (TMainMenu::IsShortCut) and is used up; neither the focused control nor
// OnKeyDown sees it. With KeyPreview, OnKeyDown sees every other key before
// the focused control; setting Key to 0 there uses the key up.
//
// The form's size is given for 96 pixels per inch with a 13 pixel high
// font and is scaled by the ratio of its font's real height to that.
class TForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    TMainMenu* Menu() const { return m_menu; }
    void setMenu(TMainMenu* menu);

    bool KeyPreview = false;
    TPosition Position = poDesigned;

    using TKeyEvent = std::function<void(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)>;
    TKeyEvent OnKeyDown;
    using TCloseQueryEvent = std::function<void(QObject* Sender, bool& CanClose)>;
    TCloseQueryEvent OnCloseQuery;

    QWidget* ActiveControl() const { return focusWidget(); }
    // Gives the control the keyboard focus.
    void setActiveControl(QWidget* control);

    // Asks the form to close: OnCloseQuery decides. When the main form
    // closes, the application is told to end (Application.Terminate).
    void Close() { close(); }

    // Sets the outer size the form was designed with.
    void setDesignSize(int width, int height);
    // A designed length in the form's scale.
    int scaled(int designed) const;
    // The form's font height over the designed 13 pixels.
    double scaleFactor() const;

    // The form opens where it was last closed, as kept in file (its size,
    // its place where a screen still shows it, whether it was maximised),
    // and keeps its placement there when it closes. Without a usable file
    // it opens as designed. Called before the form is first shown.
    void keepPlacementIn(const QString& file);
    // Writes the placement now, for a window that goes without closing (at
    // the end of the desktop session).
    void savePlacement();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static QKeyCombination keyCombination(const QKeyEvent& event);
    bool keyDown(QObject* receiver, QKeyEvent* event);
    void placeOnScreen();
    void watchPlacement();
    QRect wantedFrameGeometry() const;
    void noteNormalFrame();

    QPointer<TMainMenu> m_menu;
    QSet<const QEvent*> m_passing;
    QSize m_designSize;
    bool m_shown = false;
    QBasicTimer m_frameWatch;
    QElapsedTimer m_shownAt;
    int m_placedTicks = 0;
    bool m_slowWatch = false;
    QString m_placementFile;
    std::optional<QRect> m_keptFrame;
    bool m_openMaximized = false;
    // The outer rectangle of the window in the normal state, as last seen.
    QRect m_normalFrame;
};
