/*
 * Decodes console output piece by piece through one decoder that lives as long as the object, so a
 * character split between two calls still comes out whole.
 */
#include "platform/ConsoleDecoder.h"

#include <QStringDecoder>

struct ConsoleDecoder::State {
    QStringDecoder decoder;
};

ConsoleDecoder::ConsoleDecoder(const QByteArray& encoding)
    : _state(std::make_unique<State>(State{QStringDecoder(encoding.constData())})) {}

ConsoleDecoder::~ConsoleDecoder() = default;

bool ConsoleDecoder::IsValid() const {
    return _state->decoder.isValid();
}

void ConsoleDecoder::AppendTo(QString& text, QByteArrayView bytes) {
    const qsizetype kept = text.size();
    // requiredSpace is an upper bound: the text grows for the worst case, and the truncate below
    // cuts it back to what was written.
    text.resize(kept + _state->decoder.requiredSpace(bytes.size()));
    const QChar* end = _state->decoder.appendToBuffer(text.data() + kept, bytes);
    text.truncate(end - text.constData());
}
