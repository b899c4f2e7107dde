#pragma once

#include "host/CredentialService.h"
#include "host/SettingsFileService.h"
#include "state/AppStore.h"
#include "state/SettingsFiles.h"
#include "support/Await.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

// Json has no test printer: compare as values, print as text.
#define COMPARE_JSON(actual, expected)                                                                       \
    do {                                                                                                     \
        const tessaly::Json a_ = (actual);                                                                   \
        const tessaly::Json e_ = (expected);                                                                 \
        QVERIFY2(a_ == e_,                                                                                   \
            qPrintable(QStringLiteral("%1 != %2").arg(tessaly::toQt(a_.dump()), tessaly::toQt(e_.dump())))); \
    } while (false)

namespace tessaly::test {

// A real application state over settings files in a temporary folder.
struct StateFixture {
    QTemporaryDir dir;
    SettingsFileService files {dir.path()};
    CredentialService credentials {
        QStringLiteral("com.quillmoor.tessaly.test.") + QUuid::createUuid().toString(QUuid::Id128)};
    SettingsFiles stored {files, credentials};
    AppStore store {stored};

    // Writes still queued land before the folder goes.
    ~StateFixture()
    {
        for (const QString& name : {SettingsFiles::kBadgeSettingsFile, SettingsFiles::kOnboardingFile, SettingsFiles::kPrintGuardFile})
            await(files.load(name));
    }

    // A stored file's JSON once every write started before has landed (a load queues behind them).
    Json read(const QString& name)
    {
        await(files.load(name));
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        return parseJson(file.readAll()).value_or(Json());
    }

    // The badge settings with `printer` members replaced.
    void setPrinter(std::initializer_list<std::pair<std::string, Json>> members)
    {
        Json settings = store.badgeSettings();
        for (const auto& [key, value] : members)
            settings["printer"][key] = value;
        store.setBadgeSettings(settings);
    }
};

} // namespace tessaly::test
