#include "core/line_reader.h"

#include <QLocale>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>

#include <limits>
#include <optional>
#endif

namespace {

// The encoding that QStringConverter::System decodes, as the operator knows it: Qt names it
// "Locale" whatever it is.
QString system_encoding_name() {
#ifdef Q_OS_WIN
    return QStringLiteral("CP%1").arg(GetACP()); // the active ANSI code page, e.g. CP936
#else
    // On every Unix Qt's System converter is UTF-8, whatever the locale says (nl_langinfo
    // would name the locale's own codeset, "ANSI_X3.4-1968" under LANG=C, which is not what
    // decoded the line).
    return QStringLiteral("UTF-8");
#endif
}

#ifdef Q_OS_WIN
// Qt 6.4's System decoder on Windows drops the bytes that are not valid in the active code
// page without setting hasError(); MultiByteToWideChar refuses them when asked to. A line of
// 2 GiB or more is beyond its int count and fails as well.
std::optional<QString> decode_in_code_page(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return QString();
    if (bytes.size() > std::numeric_limits<int>::max())
        return std::nullopt;
    const int size = int(bytes.size());
    const int length =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.constData(), size, nullptr, 0);
    if (length == 0)
        return std::nullopt;
    QString text(length, Qt::Uninitialized);
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.constData(), size,
                        reinterpret_cast<wchar_t*>(text.data()), length);
    return text;
}
#endif

} // namespace

#ifdef Q_OS_WIN
LineReader::LineReader(qsizetype max_line_bytes) : max_line_bytes_(max_line_bytes) {}
#else
// Every line is decoded on its own, so the decoder must not take a byte order mark at the
// start of a line for a mark of the whole stream and drop it.
LineReader::LineReader(qsizetype max_line_bytes)
    : max_line_bytes_(max_line_bytes),
      decoder_(QStringConverter::System,
               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom) {}
#endif

bool LineReader::feed(QByteArrayView bytes, const Sink& sink) {
    if (!error_.isEmpty())
        return false;
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    if (pending_cr_ && n > 0) {
        pending_cr_ = false;
        if (!hand_on(true, sink))
            return false;
        if (bytes[0] == '\n')
            i = 1; // the LF of a CR LF split across two chunks
    }
    const char* data = bytes.data();
    while (i < n) {
        const char* end =
            std::find_if(data + i, data + n, [](char c) { return c == '\n' || c == '\r'; });
        const qsizetype j = end - data;
        if (!take(data + i, j - i))
            return false;
        if (j == n)
            break;
        if (data[j] == '\n') {
            i = j + 1;
        } else if (j + 1 < n) {
            i = data[j + 1] == '\n' ? j + 2 : j + 1;
        } else {
            pending_cr_ = true; // CR at the end of the chunk: wait for the next byte
            return true;
        }
        if (!hand_on(true, sink))
            return false;
    }
    return true;
}

bool LineReader::finish(const Sink& sink) {
    if (!error_.isEmpty())
        return false;
    if (pending_cr_) {
        pending_cr_ = false;
        return hand_on(true, sink);
    }
    if (pending_.isEmpty())
        return true;
    return hand_on(false, sink);
}

bool LineReader::take(const char* bytes, qsizetype size) {
    if (size > max_line_bytes_ - pending_.size()) {
        error_ = QStringLiteral("Line %1 of the tool's output is longer than %2")
                     .arg(line_number_ + 1)
                     .arg(QLocale::c().formattedDataSize(max_line_bytes_, 0,
                                                         QLocale::DataSizeIecFormat));
        pending_.clear();
        return false;
    }
    pending_.append(bytes, size);
    return true;
}

bool LineReader::hand_on(bool with_line_end, const Sink& sink) {
    ++line_number_;
#ifdef Q_OS_WIN
    const std::optional<QString> decoded = decode_in_code_page(pending_);
    const bool invalid = !decoded;
    QString line = decoded.value_or(QString());
#else
    decoder_.resetState();
    QString line = decoder_.decode(pending_);
    const bool invalid = decoder_.hasError();
#endif
    if (invalid) {
        error_ = QStringLiteral("Invalid %1 byte sequence in the tool's output, line %2")
                     .arg(system_encoding_name())
                     .arg(line_number_);
        return false;
    }
    pending_.clear();
    if (with_line_end)
        line += u'\n';
    return sink(line);
}
