/*
 * Appends to a fixed prefix the text of a UUID filled from the system's random generator.
 */
#include "core/store/NtfyTopic.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QUuid>
#include <array>

using namespace Qt::StringLiterals;

QString NtfyTopic::Generate() {
    std::array<quint32, 4> random{};
    QRandomGenerator::system()->fillRange(random.data(), random.size());
    // Four 32-bit words give the 16 bytes that fromRfc4122 requires.
    const QByteArray bytes(reinterpret_cast<const char*>(random.data()), sizeof(random));
    return u"Quillmere_"_s + QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces);
}
