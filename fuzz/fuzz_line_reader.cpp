// libFuzzer target: line splitting does not depend on how the bytes arrive, and every line
// that is handed on is what a plain reference split and strict decode of the stream gives.
//
// Input: one byte N (how many split points), N two-byte split positions, then the stream.
#include "core/line_reader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Outcome {
    QStringList lines;
    bool ok = true;
};

Outcome read_chunks(const QList<QByteArrayView>& chunks) {
    Outcome out;
    LineReader reader;
    const LineReader::Sink sink = [&](const QString& line) {
        out.lines << line;
        return true;
    };
    for (QByteArrayView chunk : chunks) {
        if (!reader.feed(chunk, sink)) {
            out.ok = false;
            if (reader.error().isEmpty())
                std::abort(); // a failed read always says why
            return out;
        }
    }
    out.ok = reader.finish(sink);
    if (!out.ok && reader.error().isEmpty())
        std::abort();
    return out;
}

// The reference: every line end becomes one LF, then the whole stream is decoded at once.
// CR and LF never occur inside a multi-byte sequence, so the stream decodes exactly when
// each of its lines does.
QString reference_text(QByteArrayView stream, bool* valid) {
    QByteArray normalized;
    normalized.reserve(stream.size());
    for (qsizetype i = 0; i < stream.size(); ++i) {
        const char c = stream[i];
        if (c == '\r') {
            normalized += '\n';
            if (i + 1 < stream.size() && stream[i + 1] == '\n')
                ++i;
        } else {
            normalized += c;
        }
    }
    // Stateless: a sequence cut off by the end of the stream is an error, not a state.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(normalized);
    *valid = !decoder.hasError();
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const size_t split_count = data[0] % 8;
    if (size < 1 + 2 * split_count)
        return 0;
    const QByteArrayView stream(data + 1 + 2 * split_count, size - 1 - 2 * split_count);

    QList<qsizetype> cuts;
    for (size_t k = 0; k < split_count; ++k) {
        const size_t raw = data[1 + 2 * k] | (size_t(data[2 + 2 * k]) << 8);
        cuts << qsizetype(raw % (size_t(stream.size()) + 1));
    }
    std::sort(cuts.begin(), cuts.end());
    QList<QByteArrayView> chunks;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        chunks << stream.sliced(from, cut - from); // empty chunks included on purpose
        from = cut;
    }
    chunks << stream.sliced(from);

    const Outcome whole = read_chunks({stream});
    const Outcome split = read_chunks(chunks);
    if (whole.lines != split.lines || whole.ok != split.ok)
        std::abort();

    for (qsizetype i = 0; i < whole.lines.size(); ++i) {
        const QString& line = whole.lines[i];
        if (line.contains(u'\r'))
            std::abort();
        const qsizetype lf = line.indexOf(u'\n');
        if (lf >= 0 && lf != line.size() - 1)
            std::abort();
        // Only the stream's last line may come without its end.
        if (lf < 0 && (i != whole.lines.size() - 1 || !whole.ok))
            std::abort();
        if (line.isEmpty())
            std::abort();
    }

    bool valid = false;
    const QString expected = reference_text(stream, &valid);
    if (valid != whole.ok)
        std::abort();
    if (valid && whole.lines.join(QString()) != expected)
        std::abort();
    if (!valid && !expected.startsWith(whole.lines.join(QString())))
        std::abort(); // lines before the bad one are exactly what precedes it
    return 0;
}
