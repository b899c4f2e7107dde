#pragma once

#include "host/Json.h"

#include <initializer_list>
#include <optional>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

// The frames of the print service's protocol and the signature over a request.
namespace tessaly::qz {

// Six random base-36 characters (0-9, a-z): the request identifier the reply carries back.
std::string makeUid();

// Milliseconds since 1970-01-01 00:00 UTC.
qint64 nowMillis();

// {"x":..,"y":..}: the centre of the primary screen's usable area; 0, 0 without a screen.
Json screenCentre();

// dumpCompact(value), the same text, written faster for long plain texts (a job's Base64 PDF):
// a string of printable ASCII without quotation mark or backslash is copied as it is.
std::string compactText(const Json& value);

// The text a request's signature covers: compact JSON of exactly `call`, `params` (when
// present) and `timestamp`, in that order.
std::string textToSign(const std::string& call, const std::optional<Json>& params, qint64 timestamp);
// The same from the compact JSON of params (null: none), which is then reused for the message:
// a job's params hold the whole PDF, so they are serialised once.
std::string textToSign(const std::string& call, const std::string* paramsText, qint64 timestamp);

// SHA-256 of `text` as 64 lower-case hex characters, signed with RSASSA-PKCS1-v1_5 and SHA-512
// using the PEM private key `keyPem`; Base64. Throws Error with the reason on failure.
QByteArray signText(const std::string& text, const QByteArray& keyPem);
// The same over the text made of `parts` joined, hashed piece by piece (a job's text holds the
// whole PDF and is not copied once more for it).
QByteArray signText(std::initializer_list<std::string_view> parts, const QByteArray& keyPem);
QByteArray signText(const std::vector<std::string_view>& parts, const QByteArray& keyPem);

// The text to sign as three pieces: what comes before the params text, the params text itself
// (empty without params) and what follows it.
struct TextToSignParts {
    std::string head;
    const std::string* params = nullptr;
    std::string tail;
};
TextToSignParts textToSignParts(const std::string& call, const std::string* paramsText, qint64 timestamp);

// requestText in two pieces, what comes before the params text and what follows it: a job's
// message is sent as these around the pieces of its params, never joined.
struct RequestTextParts {
    std::string head;
    std::string tail;
};
RequestTextParts requestTextParts(const std::string& call, bool withParams, const QByteArray& signature,
    qint64 timestamp, const std::string& uid, const Json& position);

// The compact JSON of a PDF job's params ({"printer":..,"options":..,"data":[..]}, as
// compactText would write them) in three pieces: before the Base64 text, the text itself
// (shared, not copied) and after it. Throws Error when the text is not Base64.
QList<QByteArray> pdfJobParamsPieces(const Json& printer, const Json& options, const QByteArray& pdfBase64);

// Members in the order sent: call, params, signature, timestamp, uid, position, signAlgorithm.
// `signature` empty: an unsigned call (no signature, no signAlgorithm).
Json requestMessage(const std::string& call, const std::optional<Json>& params, const QByteArray& signature,
    qint64 timestamp, const std::string& uid, const Json& position);

// requestMessage as compact JSON text, from the compact JSON of params (null: none).
std::string requestText(const std::string& call, const std::string* paramsText, const QByteArray& signature,
    qint64 timestamp, const std::string& uid, const Json& position);

// certificate (null when none), timestamp, uid, position.
Json certificateMessage(const std::optional<QString>& certificatePem, qint64 timestamp,
    const std::string& uid, const Json& position);

// The "print" options, every member in the order the service documents, with the values sent
// on every job (orientation "portrait": pages print as a viewer shows them); `overrides`
// replaces members by name, "size" member by member.
Json printOptions(const Json& overrides);

// A text frame from the service, read.
struct IncomingFrame {
    enum class Kind {
        Reply, // carries a uid: the answer to that request
        Notice, // carries a type but no uid: an event notice
        Unknown, // a JSON object with neither
        NotObject, // not JSON, or JSON that is not an object
    };
    Kind kind = Kind::NotObject;
    std::string uid; // Reply: the uid as text (other JSON values as compact JSON)
    std::optional<QString> error; // Reply: the service's error text, when it sent one
    Json result; // Reply without error: its "result", null when absent
};
IncomingFrame readFrame(const QByteArray& text);

// A value of a reply as text: a JSON text as it is, anything else as compact JSON.
QString replyText(const Json& value);

// The printer names of a "printers.find" result: a list, a single name, or none for null.
QStringList printerNames(const Json& result);

} // namespace tessaly::qz
