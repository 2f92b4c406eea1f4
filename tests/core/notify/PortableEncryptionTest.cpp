/*
 * Checks the text form PortableEncryption gives a string: Base64 of a 16-byte IV followed by the
 * AES-256-CBC ciphertext of the UTF-8 bytes. The tables cover lengths at the block boundaries,
 * input that Decrypt hands back unchanged, and stored values that have to stay readable. The last
 * test exchanges data with the openssl tool in both directions, using KeyHex and RunOpenSsl, so
 * that a mistake made alike in Encrypt and Decrypt would still show.
 */
#include "core/notify/PortableEncryption.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {
QString Hex(QByteArrayView bytes) {
    return QString::fromLatin1(bytes.toByteArray().toHex());
}

// Takes the key from the code under test and writes it as the hex digits that openssl's -K option
// expects, so the exchange with the tool also works in a build with other key material.
QString KeyHex() {
    const PortableEncryption::Key key = PortableEncryption::GetValidKey();
    return Hex(QByteArrayView(reinterpret_cast<const char*>(key.data()), qsizetype(key.size())));
}

// Runs the openssl command-line tool as an independent implementation of the same cipher.
QByteArray RunOpenSsl(const QStringList& arguments, const QByteArray& input) {
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    // An empty result stands for a tool that did not start as well as for one that ended with an
    // error. Callers notice it because the text they expect is never empty.
    if (!process.waitForStarted()) {
        return {};
    }
    process.write(input);
    // Closing the channel gives openssl its end of input. Without it the tool would go on reading,
    // and the wait below would run into its time limit.
    process.closeWriteChannel();
    process.waitForFinished();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return {};
    }
    return process.readAllStandardOutput();
}
} // namespace

class PortableEncryptionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nullAndEmptyPassThrough() {
        QVERIFY(PortableEncryption::Encrypt(QString()).isNull());
        QVERIFY(PortableEncryption::Decrypt(QString()).isNull());
        const QString empty = QStringLiteral("");
        // This literal is empty but not null. isEmpty is true for both kinds of string, so only
        // the isNull checks show that the difference survives the call.
        QVERIFY(!PortableEncryption::Encrypt(empty).isNull());
        QVERIFY(PortableEncryption::Encrypt(empty).isEmpty());
        QVERIFY(!PortableEncryption::Decrypt(empty).isNull());
        QVERIFY(PortableEncryption::Decrypt(empty).isEmpty());
    }

    void roundTrip_data() {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<int>("encryptedLength");
        // IV (16) + (n div 16 + 1) blocks, then Base64.
        QTest::newRow("one byte") << QStringLiteral("a") << 44;
        // 15 bytes are padded to one block, so 16 + 16 = 32 bytes, which Base64 writes as 11
        // groups of 4 characters: 44.
        QTest::newRow("15 bytes, one block") << QStringLiteral("123456789012345") << 44;
        // Padding is added even when the text fills its block, so 16 bytes become two blocks: 16 +
        // 32 = 48 bytes, or 64 characters.
        QTest::newRow("16 bytes, padding block") << QStringLiteral("1234567890123456") << 64;
        // 46 bytes need three blocks: 16 + 48 = 64 bytes, which makes 22 groups and 88 characters.
        QTest::newRow("ntfy topic")
            << QStringLiteral("Quillmere_0f8fad5b-d9cb-469f-a165-70867728950e") << 88;
        QTest::newRow("Japanese, 24 UTF-8 bytes") << QStringLiteral("バックアップ通知") << 64;
        QTest::newRow("beyond the basic plane") << QStringLiteral("\U0001F4BE backup") << 44;
        QTest::newRow("leading byte-order mark kept in input") << QStringLiteral("x\uFEFFy") << 44;
    }

    void roundTrip() {
        QFETCH(QString, plain);
        QFETCH(int, encryptedLength);
        const QString encrypted = PortableEncryption::Encrypt(plain);
        QCOMPARE(encrypted.size(), encryptedLength);
        // A text as short as "a" can turn up in Base64 by chance, so only longer texts are
        // searched for.
        if (plain.size() > 8) {
            QVERIFY(!encrypted.contains(plain));
        }
        QCOMPARE(PortableEncryption::Decrypt(encrypted), plain);
    }

    void freshIvForEveryCall() {
        const QString plain = QStringLiteral("same text");
        const QString first = PortableEncryption::Encrypt(plain);
        const QString second = PortableEncryption::Encrypt(plain);
        QVERIFY(first != second);
        // The first 16 decoded bytes are the IV. Comparing them shows that the IV itself changed,
        // while the two Decrypt calls below show that either result carries what is needed to read
        // it.
        QVERIFY(QByteArray::fromBase64(first.toLatin1()).left(16) !=
                QByteArray::fromBase64(second.toLatin1()).left(16));
        QCOMPARE(PortableEncryption::Decrypt(first), plain);
        QCOMPARE(PortableEncryption::Decrypt(second), plain);
    }

    void decryptReturnsWhatItCannotDecrypt_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain topic") << QStringLiteral("Quillmere_my-topic");
        QTest::newRow("plain webhook address")
            << QStringLiteral("https://hooks.example.test/services/T000/B000/XXXX");
        QTest::newRow("not Base64") << QStringLiteral("not base64 at all!");
        QTest::newRow("non-Latin-1 text") << QStringLiteral("トピック");
        // From here on the rows are valid Base64 and have to fail at a later step. A usable value
        // needs 16 bytes of IV and at least one 16-byte block after it, so 8 bytes are too few,
        // and so are 16, which leave no ciphertext.
        QTest::newRow("Base64 of 8 bytes") << QStringLiteral("AAECAwQFBgc=");
        QTest::newRow("Base64 of exactly one block") << QStringLiteral("AAECAwQFBgcICQoLDA0ODw==");
        QTest::newRow("ciphertext not whole blocks")
            << QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g");
        QTest::newRow("padding does not check out")
            << QStringLiteral("WlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlo=");
        QTest::newRow("made with another key") << QStringLiteral(
            "Dw4NDAsKCQgHBgUEAwIBAGhdTG63rM8CZM/c7Wq2S6EZ5XCUwGVMcFGAe3D4aFBjrrEUG9F8"
            "VkCnQxUhG/4Mzw==");
    }

    void decryptReturnsWhatItCannotDecrypt() {
        QFETCH(QString, text);
        // Failure gives back the input itself, not a null or empty string, so a value that was
        // stored as plain text reads the same through Decrypt.
        QCOMPARE(PortableEncryption::Decrypt(text), text);
    }

    // Values stored by earlier builds must stay readable: changing the default key would silently
    // turn every stored secret into garbage.
    void storedValuesStayReadable_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("plain");
        // Only Decrypt can be held against fixed texts like these: Encrypt takes a fresh IV each
        // time, so its output never matches a stored one.
        QTest::newRow("webhook address")
            << QStringLiteral("ABEiM0RVZneImaq7zN3u/7NHMwW8De3dD4xPL6BPu5xFfcMi35mY6s0uA0Cz1okfARQR"
                              "OghtgOaxuKh0CCFXwdPQKQfDi+TUN+IjdNP+9e4=")
            << QStringLiteral("https://hooks.example.test/services/T000/B000/XXXX");
        QTest::newRow("Japanese")
            << QStringLiteral("ABEiM0RVZneImaq7zN3u/5OM/Q8UPNFLAcExnB3nDFbzxIfXK17pCEeswkLYcSOQ")
            << QStringLiteral("バックアップ通知");
        // Written on Windows (under Wine) by the cross-built libcrypto that the Windows build
        // links, with a random IV: the Linux build reads them, and the Windows build reads the
        // rows above, which the Linux build wrote.
        QTest::newRow("webhook address written on Windows")
            << QStringLiteral("1NxrMJosCvYSbmU+2KNYY/oeSG/kUeh3EhZFjisTKxaPJNtm8wiQs30RSv1wExCpc7Mg"
                              "pHGcYEYg4GC0DbSf8KMyMDevpnV0Ol8iFbS+BII=")
            << QStringLiteral("https://hooks.example.test/services/T000/B000/Windows");
        QTest::newRow("Japanese topic written on Windows")
            << QStringLiteral("Ci9IyH9SRXgPBtfqArz98d1usLC90Yl26Fx/oE2rvbFkLUouGgY6T9MlbhW4AT6Gs6Dp"
                              "e8VFmTPTuKIY+keG4g==")
            << QStringLiteral("Quillmere_ウィンドウズ-topic");
    }

    void storedValuesStayReadable() {
#ifndef QUILLMERE_DEFAULT_KEY_MATERIAL
        // The stored rows were encrypted with the default key, so a build with another key could
        // not read them.
        QSKIP("built with key material other than the default");
#endif
        QFETCH(QString, stored);
        QFETCH(QString, plain);
        QCOMPARE(PortableEncryption::Decrypt(stored), plain);
    }

    void interoperatesWithOpenSsl() {
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
            QSKIP("the openssl tool is not installed");
        }
        const QString plain = QStringLiteral("Quillmere_トピック-0123456789");

        const QByteArray ours =
            QByteArray::fromBase64(PortableEncryption::Encrypt(plain).toLatin1());
        // openssl knows nothing of the IV placed in front, so the first 16 bytes go in as -iv and
        // only the rest is piped in as ciphertext. -K passes the raw key, which keeps the tool
        // from deriving one from a password.
        const QByteArray theirPlain =
            RunOpenSsl({QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-cbc"),
                        QStringLiteral("-K"), KeyHex(), QStringLiteral("-iv"), Hex(ours.left(16))},
                       ours.mid(16));
        QCOMPARE(QString::fromUtf8(theirPlain), plain);

        // For the way back the IV can be fixed, as the test itself puts it in front of openssl's
        // output to build the form Decrypt reads.
        const QByteArray iv = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
        const QByteArray theirCipher =
            RunOpenSsl({QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"),
                        KeyHex(), QStringLiteral("-iv"), Hex(iv)},
                       plain.toUtf8());
        // Checked first, so that a failed openssl run is not mistaken for a failure of Decrypt.
        QVERIFY(!theirCipher.isEmpty());
        QCOMPARE(PortableEncryption::Decrypt(
                     QString::fromLatin1(QByteArray(iv + theirCipher).toBase64())),
                 plain);
    }
};

QTEST_GUILESS_MAIN(PortableEncryptionTest)
#include "PortableEncryptionTest.moc"
