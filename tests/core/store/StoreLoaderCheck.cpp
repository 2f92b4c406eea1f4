/*
 * Loads bytes with one of the three store codecs, writes the result back and repeats this on its
 * own output, for up to three passes. JsonReadError counts as a refusal, which is fine for the
 * original input but a fault for text that a codec wrote itself. The first rule broken is returned
 * as a message, and other standard exceptions become messages too.
 */
#include "StoreLoaderCheck.h"

#include "core/store/JobsJsonCodec.h"
#include "core/store/JsonReadError.h"
#include "core/store/JsonReader.h"
#include "core/store/LogsJsonCodec.h"
#include "core/store/SettingsJsonCodec.h"

#include <exception>
#include <optional>

using namespace Qt::StringLiterals;

namespace {
// One load and one write, as the application does them; null when the input is unreadable.
std::optional<QByteArray> LoadAndWrite(StoreLoaderCheck::Loader loader, QByteArrayView bytes) {
    // This stands outside the try block, so an exception from it is not taken for a refusal but
    // reaches Check as a fault.
    const QByteArray text = JsonReader::TextFromFileBytes(bytes.toByteArray());
    try {
        switch (loader) {
        case StoreLoaderCheck::Loader::Jobs: {
            const std::optional<JobsJsonCodec::Jobs> jobs = JobsJsonCodec::Read(text);
            // A read without a value is not a refusal; it is written as an empty list, and the
            // logs below do the same.
            return jobs ? JobsJsonCodec::Write(*jobs) : JobsJsonCodec::Write({});
        }
        case StoreLoaderCheck::Loader::Settings:
            return SettingsJsonCodec::Write(*SettingsJsonCodec::Read(text));
        case StoreLoaderCheck::Loader::Logs: {
            // The date-time passed is the same in every pass, so a difference between two texts
            // can't come from the clock.
            const std::optional<QList<ErrorLogItem>> entries =
                LogsJsonCodec::Read(text, QDateTime(QDate(2025, 1, 1), QTime(0, 0)));
            return LogsJsonCodec::Write(entries.value_or(QList<ErrorLogItem>()));
        }
        }
    } catch (const JsonReadError&) {
        return std::nullopt;
    }
    return std::nullopt;
}
} // namespace

QString StoreLoaderCheck::Check(Loader loader, QByteArrayView fileBytes) {
    try {
        const std::optional<QByteArray> first = LoadAndWrite(loader, fileBytes);
        if (!first) {
            return {};
        }
        for (const char c : *first) {
            // Where char is signed, bytes from 0x80 up are negative and fail the first comparison;
            // where it is unsigned, they fail the second. Line breaks and tabs are rejected too.
            if (c < 0x20 || c > 0x7E) {
                return u"written text is not printable ASCII"_s;
            }
        }
        // Derived texts may settle on the first rewrite (stored order differs from the input's).
        const std::optional<QByteArray> second = LoadAndWrite(loader, *first);
        if (!second) {
            return u"written text does not load again"_s;
        }
        const std::optional<QByteArray> third = LoadAndWrite(loader, *second);
        if (!third) {
            return u"rewritten text does not load again"_s;
        }
        if (*third != *second) {
            return u"rewriting does not settle:\n%1\n%2"_s.arg(QString::fromLatin1(*second),
                                                               QString::fromLatin1(*third));
        }
        return {};
    } catch (const std::exception& error) {
        return u"unexpected exception: %1"_s.arg(QString::fromLocal8Bit(error.what()));
    }
}
