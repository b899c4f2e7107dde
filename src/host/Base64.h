#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace tessaly {

// Decodes standard Base64 (A-Z, a-z, 0-9, "+", "/") with canonical "=" padding, accepting
// nothing else: no white space, no missing or extra padding, no stray bits in the last symbol.
// Throws Error describing the fault ("invalid symbol '#' at offset 4", "invalid length 5", ...).
QByteArray decodeBase64Strict(QByteArrayView text);
// True when every byte of `text` is a standard Base64 symbol or "=". A quick screen of text that
// is about to be sent as Base64 (a badge of half a megabyte takes a fraction of a millisecond).
bool isBase64Alphabet(QByteArrayView text);

} // namespace tessaly
