#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

// A stand-in for the desktop opener: a shell script that records how many arguments it got
// and the first one, one line per start, so tests can see what would have been opened.
class OpenerScript {
public:
    OpenerScript()
    {
        QFile script(program());
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\nprintf '%s:%s\\n' \"$#\" \"$1\" >> \"$(dirname \"$0\")/opened.txt\"\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString program() const { return m_dir.filePath(QStringLiteral("opener.sh")); }

    // "1:<argument>" per start, in order.
    QStringList opened() const
    {
        QFile log(m_dir.filePath(QStringLiteral("opened.txt")));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
};
