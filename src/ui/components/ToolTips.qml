pragma Singleton
import QtQuick

// The tooltips take turns: one shows at a time, the one asked for last; a dialog or panel that
// opens closes it (`closeAll()`), and it shows again only when asked anew (the pointer comes
// back). The texts a keyboard-focused control shows whole don't take turns: they go with the
// focus, which a dialog takes.
QtObject {
    // The tooltip whose turn it is; null: none.
    property QtObject current: null

    function claim(tip) { current = tip }
    function release(tip) {
        if (current === tip)
            current = null
    }
    function closeAll() { current = null }
}
