#include "platform/ConsoleDecoder.h"

#include <QStringDecoder>
#include <array>
#include <utility>
#include <windows.h>

namespace {

// The number N of a code page named "cpN", when Windows has that page; 0 otherwise.
UINT CodePageNamed(const QByteArray& encoding) {
    if (!encoding.toLower().startsWith("cp")) {
        return 0;
    }
    bool isNumber = false;
    const uint number = encoding.mid(2).toUInt(&isNumber);
    return isNumber && ::IsValidCodePage(number) ? number : 0;
}

} // namespace

struct ConsoleDecoder::State {
    // Unicode encodings and Latin-1 go through Qt's converter.
    QStringDecoder decoder;
    UINT codePage = 0;
    // The bytes that start a two-byte character in the code page.
    std::array<bool, 256> isLeadByte{};
    // A lead byte whose second byte is still to come.
    QByteArray pending;
};

ConsoleDecoder::ConsoleDecoder(const QByteArray& encoding)
    : _state(std::make_unique<State>()) {
    _state->decoder = QStringDecoder(encoding.constData());
    if (_state->decoder.isValid()) {
        return;
    }
    _state->codePage = CodePageNamed(encoding);
    CPINFO info{};
    if (_state->codePage != 0 && ::GetCPInfo(_state->codePage, &info)) {
        for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
            for (int byte = info.LeadByte[i]; byte <= info.LeadByte[i + 1]; ++byte) {
                _state->isLeadByte[static_cast<std::size_t>(byte)] = true;
            }
        }
    }
}

ConsoleDecoder::~ConsoleDecoder() = default;

bool ConsoleDecoder::IsValid() const {
    return _state->decoder.isValid() || _state->codePage != 0;
}

void ConsoleDecoder::AppendTo(QString& text, QByteArrayView bytes) {
    if (_state->decoder.isValid()) {
        const qsizetype kept = text.size();
        text.resize(kept + _state->decoder.requiredSpace(bytes.size()));
        const QChar* end = _state->decoder.appendToBuffer(text.data() + kept, bytes);
        text.truncate(end - text.constData());
        return;
    }
    if (_state->codePage == 0) {
        return;
    }
    QByteArray data = std::exchange(_state->pending, {});
    data.append(bytes);
    // A lead byte at the end waits for its second byte.
    qsizetype whole = 0;
    while (whole < data.size()) {
        const qsizetype width = _state->isLeadByte[static_cast<uchar>(data[whole])] ? 2 : 1;
        if (whole + width > data.size()) {
            _state->pending = data.sliced(whole);
            data.truncate(whole);
            break;
        }
        whole += width;
    }
    if (data.isEmpty()) {
        return;
    }
    const int size = static_cast<int>(data.size());
    const int needed =
        ::MultiByteToWideChar(_state->codePage, 0, data.constData(), size, nullptr, 0);
    const qsizetype kept = text.size();
    text.resize(kept + needed);
    const int written =
        ::MultiByteToWideChar(_state->codePage, 0, data.constData(), size,
                              reinterpret_cast<wchar_t*>(text.data() + kept), needed);
    text.truncate(kept + written);
}
