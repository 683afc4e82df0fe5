// Turns the tool's output bytes into text lines. Used on the worker thread; not shared.
//
// CR LF, a lone CR and a lone LF each end a line, and every line is handed on with a single
// LF. A CR is told from CR LF only once the next byte has arrived, so a line ended by CR waits
// for the next chunk or the end of the stream. The last line may have no end. A line longer
// than the reader's cap stops the reading with an error text as soon as its bytes pass the
// cap, so that output without line ends cannot grow without bound. Each line is decoded
// strictly in the system's locale encoding (on Windows the active ANSI code page): bytes that
// are not valid there stop the reading with an error text, they are never replaced or skipped.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <functional>

class LineReader {
public:
    // Receives each line; returns false to stop reading (the rest of the chunk is dropped).
    using Sink = std::function<bool(const QString& line)>;

    // Generous: the tool's longest real line is well under a kilobyte.
    static constexpr qsizetype default_max_line_bytes = 64 * 1024 * 1024;

    // `max_line_bytes`: the most bytes a line may hold, its line end not counted.
    explicit LineReader(qsizetype max_line_bytes = default_max_line_bytes);

    // Feeds bytes as they arrive. Returns false when a line did not decode or is too long
    // (see error()) or the sink asked to stop.
    bool feed(QByteArrayView bytes, const Sink& sink);
    // The stream has ended: hands on a line still waiting for its end.
    bool finish(const Sink& sink);

    // Why reading failed; empty while every line decoded and kept to the cap.
    QString error() const { return error_; }

private:
    bool hand_on(bool with_line_end, const Sink& sink);

    bool take(const char* bytes, qsizetype size);

    const qsizetype max_line_bytes_;
    QByteArray pending_;
    bool pending_cr_ = false;
    qint64 line_number_ = 0;
#ifndef Q_OS_WIN
    QStringDecoder decoder_;
#endif
    QString error_;
};
