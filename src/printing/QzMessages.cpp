/*
 * Builds the JSON texts sent to the print service, signs requests, and sorts the frames that come
 * back. For a signed request the params are serialised once; that text goes between the parts of
 * the text to sign, and again between the parts of the message, with the same timestamp in both.
 * The signature covers these exact bytes, so member order and spacing matter. A PDF's Base64 text
 * can stay a separate piece throughout, which spares copies of it. Apart from the last parsed key,
 * kept per thread, the functions hold no state of their own between calls.
 */
#include "QzMessages.h"

#include "host/Base64.h"
#include "host/Error.h"

#include <algorithm>
#include <memory>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <QDateTime>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScreen>

namespace tessaly::qz {

namespace {

// To be called straight after the failing OpenSSL call: it reports the oldest queued error and
// empties the queue, so that the next failure does not inherit a reason. With an empty queue
// `what` stands alone.
QString openSslReason(const char* what)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QString::fromLatin1(what);
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLatin1(buffer));
}

// Feeds the parts into one digest in turn, which gives the hash of the joined text without joining
// it: "ab" and "c" hash as "abc". After a failed step `ok` stays false and the function throws.
std::string sha256Hex(const std::string_view* begin, const std::string_view* end)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    for (const std::string_view* part = begin; part != end; ++part)
        ok = ok && EVP_DigestUpdate(context.get(), part->data(), part->size()) == 1;
    if (!ok || EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        throw Error(openSslReason("SHA-256 failed"));
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0x3f becomes "3f".
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0f]);
    }
    return out;
}

// 800 rather than 800.0, as the service's own clients write it.
Json wholeIfExact(double value)
{
    // 682.5 fails the comparison and keeps its fraction. The cast needs a value within qint64's
    // range, which screen coordinates are.
    const auto whole = static_cast<qint64>(value);
    return double(whole) == value ? Json(whole) : Json(value);
}

// True for printable ASCII without a quotation mark or backslash, which JSON takes unescaped.
// Bytes of UTF-8 sequences fail whether char is signed (they are negative) or unsigned (they are
// above 0x7f).
bool isPlain(const std::string& text)
{
    return std::all_of(
        text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}

// Walks objects and arrays itself so that plain strings, such as a long Base64 text, are appended
// directly; strings that need escapes, numbers, booleans and null go through dumpCompact. No
// spaces are written, and members come in the object's iteration order. It recurses once per level
// of nesting.
void appendCompact(std::string& out, const Json& value)
{
    switch (value.type()) {
    case Json::value_t::object: {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first)
                out.push_back(',');
            first = false;
            // The key takes the string case below, which quotes it and escapes it where needed.
            appendCompact(out, Json(key));
            out.push_back(':');
            appendCompact(out, member);
        }
        out.push_back('}');
        break;
    }
    case Json::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const Json& element : value) {
            if (!first)
                out.push_back(',');
            first = false;
            appendCompact(out, element);
        }
        out.push_back(']');
        break;
    }
    case Json::value_t::string: {
        // Taken by reference, as the string may be a whole PDF.
        const std::string& text = value.get_ref<const std::string&>();
        if (isPlain(text)) {
            out.push_back('"');
            out.append(text);
            out.push_back('"');
        } else {
            out.append(dumpCompact(value));
        }
        break;
    }
    default:
        out.append(dumpCompact(value));
    }
}

using KeyPtr = std::shared_ptr<EVP_PKEY>;

// The BIO reads from keyPem's own memory, so keyPem must outlive it; the parsed key is independent
// of both. Throws Error when the text holds no private key or one of another type.
KeyPtr parseKey(const QByteArray& keyPem)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(keyPem.constData(), int(keyPem.size())), BIO_free);
    if (!bio)
        throw Error(openSslReason("cannot read the key"));
    KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!key)
        throw Error(openSslReason("the signing key is not a PEM private key"));
    // Without this test an EC key, for example, would sign too, but with another algorithm's
    // signature.
    if (!EVP_PKEY_is_a(key.get(), "RSA"))
        throw Error(QStringLiteral("the signing key is not an RSA key"));
    return key;
}

// Decoding and checking the PEM key costs about twice the signature itself, and every request
// of the print service is signed: the last key read is kept, per thread, for as long as the same
// text is handed in (a key file replaced on disk is parsed anew on its next use).
KeyPtr parsedKey(const QByteArray& keyPem)
{
    thread_local QByteArray lastPem;
    thread_local KeyPtr lastKey;
    if (!lastKey || lastPem != keyPem) {
        // Parsed before either variable changes: if parseKey throws, the remembered text and key
        // still belong together.
        KeyPtr key = parseKey(keyPem);
        lastPem = keyPem;
        lastKey = std::move(key);
    }
    // The caller's shared_ptr keeps the key alive even if a later call puts another one in its
    // place.
    return lastKey;
}

} // namespace

std::string compactText(const Json& value)
{
    std::string out;
    appendCompact(out, value);
    return out;
}

// Draws a number below 36^6 = 2,176,782,336, which still fits a quint32, and writes it as base-36
// digits from the right. Places not reached keep their '0', so the result has six characters at
// any value: 37 gives "000011".
std::string makeUid()
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    constexpr quint32 kLimit = 36u * 36u * 36u * 36u * 36u * 36u; // 36^6
    quint32 value = QRandomGenerator::global()->bounded(kLimit);
    std::string uid(6, '0');
    for (int i = 5; i >= 0 && value > 0; --i) {
        uid[i] = digits[value % 36];
        value /= 36;
    }
    return uid;
}

qint64 nowMillis()
{
    return QDateTime::currentMSecsSinceEpoch();
}

Json screenCentre()
{
    Json position = Json::object();
    position["x"] = 0;
    position["y"] = 0;
    // Command-line tools and tests run without a GUI application: no screen is known there.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Without a primary screen the position stays 0, 0.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // Adding the area's origin matters when it does not start at 0: an area 1280 wide from
            // x = 1920 has its centre at 2560.
            position["x"] = wholeIfExact(area.width() / 2.0 + area.x());
            position["y"] = wholeIfExact(area.height() / 2.0 + area.y());
        }
    }
    return position;
}

// Compact JSON of an object is its members' texts joined, so parts serialised once can be
// joined into both the text to sign and the message.
std::string textToSign(const std::string& call, const std::string* paramsText, qint64 timestamp)
{
    // A null paramsText leaves the params member out altogether; it is not written as null.
    const TextToSignParts parts = textToSignParts(call, paramsText, timestamp);
    return parts.head + (parts.params ? *parts.params : std::string()) + parts.tail;
}

std::string requestText(const std::string& call, const std::string* paramsText, const QByteArray& signature,
    qint64 timestamp, const std::string& uid, const Json& position)
{
    const RequestTextParts parts
        = requestTextParts(call, paramsText != nullptr, signature, timestamp, uid, position);
    std::string text;
    // Reserved up front so that a long params text is appended without the string growing in
    // steps.
    text.reserve(parts.head.size() + (paramsText ? paramsText->size() : 0) + parts.tail.size());
    text.append(parts.head);
    if (paramsText)
        text.append(*paramsText);
    text.append(parts.tail);
    return text;
}

// With withParams the head ends in "params": and the tail begins with a comma, so the caller must
// put exactly one JSON value between them; without it the two join directly. An empty signature
// leaves out both signature and signAlgorithm.
RequestTextParts requestTextParts(const std::string& call, bool withParams, const QByteArray& signature,
    qint64 timestamp, const std::string& uid, const Json& position)
{
    RequestTextParts parts;
    parts.head = "{\"call\":" + dumpCompact(Json(call));
    if (withParams)
        parts.head.append(",\"params\":");
    std::string& text = parts.tail;
    if (!signature.isEmpty())
        text.append(",\"signature\":").append(dumpCompact(Json(signature.toStdString())));
    text.append(",\"timestamp\":").append(std::to_string(timestamp));
    text.append(",\"uid\":").append(dumpCompact(Json(uid)));
    text.append(",\"position\":").append(dumpCompact(position));
    if (!signature.isEmpty())
        text.append(",\"signAlgorithm\":\"SHA512\"");
    text.append("}");
    return parts;
}

// Returns the params text in three pieces that must be sent and signed in this order. The middle
// one shares pdfBase64's data instead of copying it, and only the small outer pieces are
// serialised.
QList<QByteArray> pdfJobParamsPieces(const Json& printer, const Json& options, const QByteArray& pdfBase64)
{
    // The text goes between quotation marks as it is: Base64 needs no escaping, anything else
    // would break the message.
    if (!isBase64Alphabet(pdfBase64))
        throw Error(QStringLiteral("The PDF is not Base64 text"));
    Json element = Json::object();
    element["type"] = "pixel";
    element["format"] = "pdf";
    element["flavor"] = "base64";
    element["data"] = "";
    Json params = Json::object();
    params["printer"] = printer;
    params["options"] = options;
    params["data"] = Json::array({element});
    // The text ends with the empty Base64 text and what closes the element, list and params.
    const std::string text = compactText(params);
    static constexpr std::string_view kEnd = "\"}]}";
    // The text ends in ""}]} and kEnd is its last four characters, so the cut falls between the
    // two quotation marks of the empty data. This needs data to be the last member of both the
    // element and params; a member added after either would put the cut in the wrong place.
    const size_t cut = text.size() - kEnd.size();
    return {
        QByteArray(text.data(), qsizetype(cut)), pdfBase64, QByteArray(kEnd.data(), qsizetype(kEnd.size()))};
}

// Serialises the whole object at once, with the members in the same order as textToSignParts:
// call, params, timestamp.
std::string textToSign(const std::string& call, const std::optional<Json>& params, qint64 timestamp)
{
    Json signedPart = Json::object();
    signedPart["call"] = call;
    if (params)
        signedPart["params"] = *params;
    signedPart["timestamp"] = timestamp;
    return dumpCompact(signedPart);
}

// parts.params only points to the caller's string, which must therefore outlive the parts. Call
// "a" without params at timestamp 5 joins to {"call":"a","timestamp":5}.
TextToSignParts textToSignParts(const std::string& call, const std::string* paramsText, qint64 timestamp)
{
    TextToSignParts parts;
    parts.head = "{\"call\":" + dumpCompact(Json(call));
    if (paramsText) {
        parts.head.append(",\"params\":");
        parts.params = paramsText;
    }
    parts.tail = ",\"timestamp\":" + std::to_string(timestamp) + "}";
    return parts;
}

QByteArray signText(const std::string& text, const QByteArray& keyPem)
{
    return signText({std::string_view(text)}, keyPem);
}

// The views are copied, not the text behind them, which must stay in place until the call returns.
QByteArray signText(std::initializer_list<std::string_view> parts, const QByteArray& keyPem)
{
    return signText(std::vector<std::string_view>(parts), keyPem);
}

// What gets signed is the SHA-256 digest written as 64 hex characters, not the text itself; the
// RSA signature then applies SHA-512 to those characters. Where the text is cut into parts makes
// no difference, only their order does. The result is Base64: a 2048-bit key gives 256 bytes,
// hence 344 characters.
QByteArray signText(const std::vector<std::string_view>& parts, const QByteArray& keyPem)
{
    const std::string digestHex = sha256Hex(parts.data(), parts.data() + parts.size());
    const std::shared_ptr<EVP_PKEY> key = parsedKey(keyPem);

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t length = 0;
    // The first EVP_DigestSign has no output buffer and only asks how long the signature can get;
    // the second one below writes it.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha512(), nullptr, key.get()) != 1
        || EVP_DigestSign(context.get(), nullptr, &length,
               reinterpret_cast<const unsigned char*>(digestHex.data()), digestHex.size())
            != 1)
        throw Error(openSslReason("signing failed"));
    QByteArray signature(qsizetype(length), Qt::Uninitialized);
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
            reinterpret_cast<const unsigned char*>(digestHex.data()), digestHex.size())
        != 1)
        throw Error(openSslReason("signing failed"));
    // The second call set `length` to the bytes really written, which may be fewer than the size
    // asked for.
    signature.truncate(qsizetype(length));
    return signature.toBase64();
}

// The Json counterpart of requestTextParts, with the same members in the same order; a change to
// one belongs in the other too.
Json requestMessage(const std::string& call, const std::optional<Json>& params, const QByteArray& signature,
    qint64 timestamp, const std::string& uid, const Json& position)
{
    Json message = Json::object();
    message["call"] = call;
    if (params)
        message["params"] = *params;
    if (!signature.isEmpty())
        message["signature"] = signature.toStdString();
    message["timestamp"] = timestamp;
    message["uid"] = uid;
    message["position"] = position;
    if (!signature.isEmpty())
        message["signAlgorithm"] = "SHA512";
    return message;
}

// Without a certificate the member is sent as an explicit null rather than left out. The message
// has no call and no signature.
Json certificateMessage(const std::optional<QString>& certificatePem, qint64 timestamp,
    const std::string& uid, const Json& position)
{
    Json message = Json::object();
    message["certificate"] = certificatePem ? Json(toStd(*certificatePem)) : Json(nullptr);
    message["timestamp"] = timestamp;
    message["uid"] = uid;
    message["position"] = position;
    return message;
}

// Starts from a full set of defaults and lays the overrides over them key by key; a key without a
// default is added as it is. Overrides that are not an object change nothing.
Json printOptions(const Json& overrides)
{
    Json options = Json::object();
    options["bounds"] = nullptr;
    options["colorType"] = "color";
    options["copies"] = 1;
    // 600 dpi is about 23.62 dots per millimetre, matching the "mm" in units.
    options["density"] = 600 / 25.4;
    options["duplex"] = false;
    options["fallbackDensity"] = 600 / 25.4;
    options["interpolation"] = "bicubic";
    options["jobName"] = nullptr;
    options["legacy"] = false;
    options["margins"] = 0;
    // Without an orientation the service turns a page carrying /Rotate 90 back upright (the
    // badge's rotation undone); "portrait" prints every page as a viewer shows it.
    options["orientation"] = "portrait";
    options["paperThickness"] = nullptr;
    options["printerTray"] = nullptr;
    options["rasterize"] = true;
    options["rotation"] = 0;
    options["scaleContent"] = true;
    options["size"] = nullptr;
    options["units"] = "mm";
    options["forceRaw"] = false;
    options["encoding"] = nullptr;
    options["spool"] = nullptr;
    if (!overrides.is_object())
        return options;
    for (const auto& [key, value] : overrides.items()) {
        // An object given for size is merged member by member, here into an empty object since the
        // default is null. Any other value, null included, takes the ordinary path and replaces
        // the default.
        if (key == "size" && value.is_object()) {
            Json size = options["size"].is_object() ? options["size"] : Json::object();
            for (const auto& [sizeKey, sizeValue] : value.items())
                size[sizeKey] = sizeValue;
            options["size"] = size;
        } else {
            options[key] = value;
        }
    }
    return options;
}

// Sorts a frame by its members: a non-null uid makes it a reply, otherwise a type makes it a
// notice, and an object with neither is unknown. Text that is not a JSON object gives the frame in
// its initial state, without an exception.
IncomingFrame readFrame(const QByteArray& text)
{
    IncomingFrame frame;
    std::optional<Json> parsed = parseJson(text);
    if (!parsed || !parsed->is_object())
        return frame;
    // Tested before type, so a frame that has both counts as a reply.
    if (auto uid = parsed->find("uid"); uid != parsed->end() && !uid->is_null()) {
        frame.kind = IncomingFrame::Kind::Reply;
        // A uid that is not a string is kept as its JSON text, so the number 12 becomes "12".
        frame.uid = uid->is_string() ? uid->get<std::string>() : dumpCompact(*uid);
        // An error member that is null counts as no error. When a real error is present, a result
        // beside it is not read.
        if (auto error = parsed->find("error"); error != parsed->end() && !error->is_null())
            frame.error = replyText(*error);
        else if (auto result = parsed->find("result"); result != parsed->end())
            frame.result = std::move(*result);
        return frame;
    }
    frame.kind = parsed->contains("type") ? IncomingFrame::Kind::Notice : IncomingFrame::Kind::Unknown;
    return frame;
}

// A string comes out without its quotation marks, anything else as compact JSON, so no type of
// value is refused.
QString replyText(const Json& value)
{
    return value.is_string() ? toQt(value.get<std::string>()) : toQt(dumpCompact(value));
}

QStringList printerNames(const Json& result)
{
    QStringList names;
    // The list keeps the order of the result, and an element that is not a string is taken as its
    // JSON text instead of being dropped.
    if (result.is_array()) {
        for (const Json& name : result)
            names.append(replyText(name));
    } else if (!result.is_null()) {
        // A single printer may come as its name alone. (No result at all is no printer.)
        names.append(replyText(result));
    }
    return names;
}

} // namespace tessaly::qz
