#include "FuzzSupport.h"
#include "printing/QzMessages.h"

namespace tessaly::fuzz {

void qzReply(Bytes data)
{
    // The socket hands the client text: invalid UTF-8 arrives already replaced.
    const QString text = QString::fromUtf8(toBytes(data));
    qz::IncomingFrame frame = qz::readFrame(text.toUtf8());
    if (frame.kind != qz::IncomingFrame::Kind::Reply || frame.error)
        return;
    // Any reply may be the answer to any call: the version, the printer list, a print.
    (void)qz::replyText(frame.result);
    (void)qz::printerNames(frame.result);
}

} // namespace tessaly::fuzz
