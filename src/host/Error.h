#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace tessaly {

// The one error type of the program: an English message meant for people.
// Facilities, platform calls and builders throw it; screens catch it at their edge
// and show (or log) `message()`.
class Error : public std::exception {
public:
    explicit Error(QString message)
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

// The message of any exception, for logging and showing.
QString errorMessage(const std::exception_ptr& error);

} // namespace tessaly
