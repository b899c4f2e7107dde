#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace tessaly {

// Decodes standard Base64 (A-Z, a-z, 0-9, "+", "/") with canonical "=" padding, accepting
// nothing else: no white space, no missing or extra padding, no stray bits in the last symbol.
// Throws Error describing the fault ("invalid symbol '#' at offset 4", "invalid length 5", ...).
QByteArray decodeBase64Strict(QByteArrayView text);

} // namespace tessaly
