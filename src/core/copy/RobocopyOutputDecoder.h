#pragma once

#include "platform/ConsoleDecoder.h"

#include <QAnyStringView>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>

// Cuts robocopy's output, as it arrives in pieces of any size, into lines and decodes them. A
// CR or an LF ends a line; the empty line between the two of a CR LF pair is dropped. The lines
// are exactly those of the whole output decoded at once.
//
// In UTF-8, which is what robocopy writes on Linux, the lines are cut from the bytes and a line
// of plain ASCII is handed over as it is, in Latin-1, which reads ASCII the same; the other lines
// go through the decoder, in order, with their line ends. In other encodings everything is
// decoded first and cut afterwards.
class RobocopyOutputDecoder {
public:
    // Receives each line, without its line end, in output order; the view is valid during the
    // call only.
    using LineCallback = std::function<void(QAnyStringView)>;

    RobocopyOutputDecoder(const QByteArray& encoding, LineCallback onLine);

    // The next piece of the output; a line or a character may span pieces.
    void Feed(QByteArrayView bytes);
    // The output has ended: hands over a last line without a line end.
    void Finish();

private:
    void FeedUtf8(QByteArrayView bytes);
    // One line of UTF-8 with the byte that ends it.
    void HandleUtf8Line(QByteArrayView lineAndEnd);
    void Decode(QByteArrayView bytes);

    ConsoleDecoder _decoder;
    const bool _isUtf8;
    const LineCallback _onLine;
    // The decoder has seen the start of the output, where it drops a byte order mark.
    bool _hasDecoded = false;
    // UTF-8: the bytes of the line not yet ended.
    QByteArray _partialLine;
    // Decoded text not yet ended by a line end.
    QString _text;
};
