#include "core/store/LogsJsonCodec.h"

#include "core/store/JsonMember.h"
#include "core/store/JsonReadError.h"

#include <QStringConverter>
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace {
using Member = JsonMember<ErrorLogItem>;
using E = ErrorLogItem;

const std::array<Member, 5> Members = {
    // A log holds many: read without a time-zone lookup each.
    Member::Moment<&E::Timestamp, &E::Timestamp>("Timestamp"),
    Member::SharedText<&E::JobName, &E::JobName, 0>("JobName"),
    Member::SharedText<&E::FilePath, &E::FilePath, 1>("FilePath"),
    Member::SharedText<&E::Message, &E::Message, 2>("Message"),
    Member::SharedText<&E::LogType, &E::LogType, 3>("LogType"),
};

// Fixed text of one entry without its five values, plus a typical timestamp.
constexpr qsizetype EntryOverhead = 90;
constexpr qsizetype PieceSize = LogsJsonCodec::ReadPieceSize;
// A read that fails this close to the end of its piece may have been cut by it: the longest
// piece of text that is checked before a failure, "false" or "null" or a \u escape.
constexpr qint64 CutMargin = 8;
// After this many entries, the list is sized for the whole text at their average length.
constexpr qsizetype EntriesToMeasure = 1000;

// Reads the array of entries from `text` and, when there is a file, the text after it in the
// file, piece by piece. A read that fails at the end of its piece is read again from its start
// over a longer piece; every other failure is final.
class EntryReader {
public:
    EntryReader(QByteArray text, QIODevice* file)
        : _text(std::move(text))
        , _file(file)
        , _reader(_text) {}

    std::optional<QList<ErrorLogItem>> Read(const QDateTime& loadTime, qint64 totalSize) {
        if (WithMore([this] { return _reader.TryReadNull(); })) {
            ReadEnd();
            return std::nullopt;
        }
        QList<ErrorLogItem> entries;
        WithMore([this] { _reader.ReadBeginArray(); });
        std::optional<ErrorLogItem> entry;
        const auto readElement = [this, &entry, &loadTime] {
            entry.reset();
            if (!_reader.ReadNextElement()) {
                return false;
            }
            if (!_reader.TryReadNull()) {
                Member::ReadObject(_reader, entry.emplace(loadTime), Members);
            }
            return true;
        };
        while (WithMore(readElement)) {
            if (entry) {
                entries.append(std::move(*entry));
            }
            if (entries.size() == EntriesToMeasure && totalSize > 0) {
                const qint64 measured = _reader.Position().offset;
                // Every entry takes at least three bytes, which bounds their number.
                entries.reserve(qsizetype(std::min<qint64>(
                    totalSize * EntriesToMeasure / measured * 21 / 20 + 1, totalSize / 3 + 1)));
            }
        }
        ReadEnd();
        return entries;
    }

private:
    template <typename Step>
    auto WithMore(const Step& step) -> decltype(step()) {
        for (;;) {
            const JsonReader::Mark mark = _reader.Position();
            try {
                return step();
            } catch (const JsonReadError& error) {
                // A value cut by the end of the piece fails within a few bytes of it.
                if (error.Offset() < _textOffset + _text.size() - CutMargin) {
                    throw;
                }
                if (!ReadOn(qsizetype(mark.offset - _textOffset))) {
                    throw;
                }
                _textOffset = mark.offset;
                _reader.Resume(_text, mark);
            }
        }
    }

    // Only white space may follow, up to the end of the text.
    void ReadEnd() {
        _reader.ReadEnd();
        for (JsonReader::Mark mark = _reader.Position(); ReadOn(_text.size());
             mark = _reader.Position()) {
            _textOffset = mark.offset;
            _reader.Resume(_text, mark);
            _reader.ReadEnd();
        }
    }

    // Keeps the piece's text from `from` on and reads more after it, at least as much again, so
    // that a long value is read again only a few times; false at the end of the file. The
    // piece's memory is used again: new memory for every piece costs a page fault per page.
    bool ReadOn(qsizetype from) {
        if (!_file || _file->atEnd()) {
            return false;
        }
        const qsizetype kept = _text.size() - from;
        std::memmove(_text.data(), _text.constData() + from, std::size_t(kept));
        const qsizetype wanted = std::max(PieceSize, kept);
        _text.resize(kept + wanted);
        const qint64 read = _file->read(_text.data() + kept, wanted);
        _text.resize(kept + std::max<qint64>(read, 0));
        return read > 0;
    }

    QByteArray _text;
    // The offset of _text in the whole text.
    qint64 _textOffset = 0;
    QIODevice* const _file;
    JsonReader _reader;
};
} // namespace

std::optional<QList<ErrorLogItem>> LogsJsonCodec::Read(QByteArrayView utf8,
                                                       const QDateTime& loadTime) {
    EntryReader reader(QByteArray::fromRawData(utf8.data(), utf8.size()), nullptr);
    return reader.Read(loadTime, utf8.size());
}

std::optional<QList<ErrorLogItem>> LogsJsonCodec::Read(QIODevice& file, const QDateTime& loadTime) {
    QByteArray first = file.read(PieceSize);
    const std::optional<QStringConverter::Encoding> encoding =
        QStringConverter::encodingForData(first);
    if (encoding && *encoding != QStringConverter::Utf8) {
        // Text in another encoding is rare, and converted whole.
        return Read(JsonReader::TextFromFileBytes(first + file.readAll()), loadTime);
    }
    if (first.startsWith("\xEF\xBB\xBF")) {
        first.remove(0, 3);
    }
    EntryReader reader(std::move(first), &file);
    return reader.Read(loadTime, file.size());
}

QByteArray LogsJsonCodec::Write(const QList<ErrorLogItem>& entries) {
    qsizetype estimate = 2;
    for (const ErrorLogItem& entry : entries) {
        estimate += EntryOverhead + entry.JobName.size() + entry.FilePath.size() +
                    entry.Message.size() + entry.LogType.size();
    }
    JsonWriter writer(estimate);
    writer.WriteBeginArray();
    for (const ErrorLogItem& entry : entries) {
        Member::WriteObject(writer, entry, Members);
    }
    writer.WriteEndArray();
    return writer.TakeBytes();
}
