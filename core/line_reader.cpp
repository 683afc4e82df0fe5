#include "core/line_reader.h"

#include <algorithm>

// Every line is decoded on its own, so the decoder must not take a byte order mark at the
// start of a line for a mark of the whole stream and drop it.
LineReader::LineReader()
    : decoder_(QStringConverter::System,
               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom) {}

bool LineReader::feed(QByteArrayView bytes, const Sink& sink) {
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
        pending_.append(data + i, j - i);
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
    if (pending_cr_) {
        pending_cr_ = false;
        return hand_on(true, sink);
    }
    if (pending_.isEmpty())
        return true;
    return hand_on(false, sink);
}

bool LineReader::hand_on(bool with_line_end, const Sink& sink) {
    ++line_number_;
    decoder_.resetState();
    QString line = decoder_.decode(pending_);
    if (decoder_.hasError()) {
        error_ = QStringLiteral("Invalid %1 byte sequence in the tool's output, line %2")
                     .arg(QString::fromLatin1(decoder_.name()))
                     .arg(line_number_);
        return false;
    }
    pending_.clear();
    if (with_line_end)
        line += u'\n';
    return sink(line);
}
