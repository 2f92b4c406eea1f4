#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

// Decodes a console program's output, arriving in pieces, from an encoding named as
// ConsoleEncoding names it ("UTF-8", "cp437", "cp932"). Linux decodes what Qt's converters know;
// Windows decodes its code pages with the system's own tables, since Qt reaches them only through
// ICU, which a Windows build of Qt usually lacks.
class ConsoleDecoder {
public:
    explicit ConsoleDecoder(const QByteArray& encoding);
    ~ConsoleDecoder();
    ConsoleDecoder(const ConsoleDecoder&) = delete;
    ConsoleDecoder& operator=(const ConsoleDecoder&) = delete;

    // Whether the encoding is one this system decodes.
    bool IsValid() const;
    // Appends the text of the next piece to `text`. A character split between two pieces is
    // completed by the next one; a byte order mark at the very start is dropped. Bytes that
    // form no character become replacement characters.
    void AppendTo(QString& text, QByteArrayView bytes);

private:
    struct State;
    std::unique_ptr<State> _state;
};
