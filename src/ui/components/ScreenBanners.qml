import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// What holds for the whole window, under a main screen's header: offline (since when, how old
// the list shown is, that printing still works, and a Retry), and writes to disk failing (what
// is kept and what to do). Takes no room while neither holds.
ColumnLayout {
    id: banners

    // The screen shows a list fetched from the platform: the offline banner says when
    // (`listTime`, invalid: unknown) and has a Retry, which asks the system again and emits
    // retry() for the screen to load its list again.
    property bool offlineShown: true
    property var listTime
    readonly property bool offline: offlineShown && !AppStore.isOnline
    readonly property bool diskFailing: AppShell.diskWarning.length > 0

    signal retry()

    visible: offline || diskFailing
    spacing: Theme.space2

    Banner {
        id: offlineBanner

        objectName: "offlineBanner"
        visible: banners.offline
        kind: "warning"
        iconName: "wifi-off"
        text: {
            const parts = []
            const since = Translator.shortTime(AppShell.offlineSince)
            parts.push(since.length > 0 ? Translator.t("offline.since", { time: since })
                                        : Translator.t("common.offline"))
            const listed = banners.listTime ? Translator.shortTime(banners.listTime) : ""
            if (listed.length > 0)
                parts.push(Translator.t("offline.listFrom", { time: listed }))
            parts.push(Translator.t("offline.printingWorks"))
            return parts.join(" · ")
        }
        Layout.fillWidth: true

        AppButton {
            objectName: "offlineRetryButton"
            kind: "outline"
            iconName: "refresh-cw"
            text: Translator.t("common.retry")
            onClicked: {
                AppShell.recheckConnection()
                banners.retry()
            }
        }
    }

    Banner {
        id: diskBanner

        objectName: "diskWarning"
        visible: banners.diskFailing
        kind: "warning"
        text: AppShell.diskWarning + " " + Translator.t("storage.whatToDo")
        Layout.fillWidth: true
    }
}
