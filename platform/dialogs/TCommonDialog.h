#pragma once

#include <QObject>
#include <QString>

class QWidget;

// The base of the common dialogs. A dialog is a component of its owner (the
// window that shows it) and keeps its fields between uses. Execute goes
// through the installed DialogAnswerer, which either runs the real Qt dialog
// (runQt) or answers from a test's script.
class TCommonDialog : public QObject {
    Q_OBJECT
public:
    explicit TCommonDialog(QObject* owner);

    // Modal dialogs: true when the user confirmed. Modeless dialogs (find,
    // replace): shows the dialog, or brings it to the front, and returns true.
    bool Execute();

    // The class name the answerer reports ("TOpenDialog", ...).
    virtual QString className() const = 0;
    virtual bool isModal() const { return true; }

    // Runs the real dialog over parent; used by the Qt answerer only.
    virtual bool runQt(QWidget* parent) = 0;

    // The window the dialog belongs to, if its owner is one.
    QWidget* ownerWidget() const;
};
