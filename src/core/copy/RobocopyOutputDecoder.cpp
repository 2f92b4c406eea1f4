#include "core/copy/RobocopyOutputDecoder.h"

#include <QLatin1StringView>
#include <QStringConverter>
#include <QtEndian>
#include <cstring>

namespace {

bool IsAscii(QByteArrayView bytes) {
    constexpr quint64 HighBits = 0x8080808080808080ULL;
    const char* data = bytes.data();
    const qsizetype size = bytes.size();
    quint64 any = 0;
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        any |= qFromUnaligned<quint64>(data + i);
    }
    for (; i < size; ++i) {
        any |= static_cast<uchar>(data[i]);
    }
    return (any & HighBits) == 0;
}

const char* Find(const char* from, const char* end, char c) {
    const void* found = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return found != nullptr ? static_cast<const char*>(found) : end;
}

} // namespace

RobocopyOutputDecoder::RobocopyOutputDecoder(const QByteArray& encoding, LineCallback onLine)
    : _decoder(encoding.constData())
    , _isUtf8(QStringConverter::encodingForName(encoding.constData()) == QStringConverter::Utf8)
    , _onLine(std::move(onLine)) {}

void RobocopyOutputDecoder::Feed(QByteArrayView bytes) {
    if (_isUtf8) {
        FeedUtf8(bytes);
    } else {
        Decode(bytes);
    }
}

void RobocopyOutputDecoder::Finish() {
    if (!_partialLine.isEmpty()) {
        if (_hasDecoded && IsAscii(_partialLine)) {
            _onLine(QLatin1StringView(_partialLine));
        } else {
            Decode(_partialLine);
        }
        _partialLine.clear();
    }
    if (!_text.isEmpty()) {
        _onLine(_text);
        _text.clear();
    }
}

// LF and CR are each searched once over the piece, not once per line: output without CR
// (Linux) costs one search per line.
void RobocopyOutputDecoder::FeedUtf8(QByteArrayView bytes) {
    const char* next = bytes.data();
    const char* const end = next + bytes.size();
    const char* lf = Find(next, end, '\n');
    const char* cr = Find(next, end, '\r');
    while (next < end) {
        if (lf < next) {
            lf = Find(next, end, '\n');
        }
        if (cr < next) {
            cr = Find(next, end, '\r');
        }
        const char* lineEnd = std::min(lf, cr);
        if (lineEnd == end) {
            _partialLine.append(next, end - next);
            return;
        }
        if (_partialLine.isEmpty()) {
            HandleUtf8Line(QByteArrayView(next, lineEnd + 1));
        } else {
            _partialLine.append(next, lineEnd + 1 - next);
            HandleUtf8Line(_partialLine);
            // Keeps its capacity for the next line that spans two pieces.
            _partialLine.truncate(0);
        }
        next = lineEnd + 1;
    }
}

// After a line end the decoder holds nothing back, so skipping it for an ASCII line yields what
// decoding the whole output would; only the start of the output must go through it.
void RobocopyOutputDecoder::HandleUtf8Line(QByteArrayView lineAndEnd) {
    const QByteArrayView line = lineAndEnd.chopped(1);
    if (_hasDecoded && _text.isEmpty() && IsAscii(line)) {
        if (!line.isEmpty()) {
            _onLine(QLatin1StringView(line.data(), line.size()));
        }
        return;
    }
    Decode(lineAndEnd);
}

void RobocopyOutputDecoder::Decode(QByteArrayView bytes) {
    _hasDecoded = true;
    const qsizetype kept = _text.size();
    _decoder.AppendTo(_text, bytes);
    qsizetype lineStart = 0;
    const char16_t* chars = reinterpret_cast<const char16_t*>(_text.constData());
    for (qsizetype i = kept; i < _text.size(); ++i) {
        const char16_t c = chars[i];
        if (c <= u'\r' && (c == u'\n' || c == u'\r')) {
            if (i > lineStart) {
                _onLine(QStringView(chars + lineStart, i - lineStart));
            }
            lineStart = i + 1;
        }
    }
    _text.remove(0, lineStart);
}
