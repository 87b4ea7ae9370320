#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Every failure inside Kalamo is an Exception carrying the text the user
// will read. It becomes UI exactly once, in the wrapper through which Qt
// enters our handlers (platform/application).
class Exception : public std::exception {
public:
    explicit Exception(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
    {
    }

    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
