/*
 * Encrypts UTF-8 text into a Base64 blob that carries its own IV, and reverses that with the same
 * key. The key is unmasked on first use and then shared by both directions through one cached
 * copy. Encrypt throws when OpenSSL fails, whereas Decrypt answers input it cannot decode or
 * decrypt by handing it back.
 */
#include "PortableEncryption.h"

#include <QByteArray>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

// The key material comes from the build configuration (QUILLMERE_OBFUSCATED_KEY and
// QUILLMERE_KEY_MASK), never from text in the source.
namespace {
constexpr std::uint8_t ObfuscatedKeyBytes[] = {QUILLMERE_OBFUSCATED_KEY};
static_assert(std::size(ObfuscatedKeyBytes) == 32, "the obfuscated key must have 32 bytes");
constexpr std::uint8_t KeyMask = QUILLMERE_KEY_MASK;

constexpr int BlockSize = 16;

// Frees the context on every way out, including the throws and early returns of Encrypt and
// Decrypt.
struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

CipherContext NewContext() {
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) {
        throw std::bad_alloc();
    }
    return context;
}

const unsigned char* Bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

unsigned char* Bytes(QByteArray& data) {
    return reinterpret_cast<unsigned char*>(data.data());
}
} // namespace

const PortableEncryption::Key PortableEncryption::ObfuscatedKey = [] {
    Key key{};
    std::copy(std::begin(ObfuscatedKeyBytes), std::end(ObfuscatedKeyBytes), key.begin());
    return key;
}();

PortableEncryption::Key PortableEncryption::GetValidKey() {
    Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(ObfuscatedKey[i] ^ KeyMask);
    }
    return key;
}

// The static local is filled once, on the first call, and the language makes that initialisation
// safe when several threads arrive together.
const PortableEncryption::Key& PortableEncryption::ValidKey() {
    static const Key key = GetValidKey();
    return key;
}

QString PortableEncryption::Encrypt(const QString& plainText) {
    if (plainText.isEmpty()) {
        return plainText;
    }
    const QByteArray plain = plainText.toUtf8();
    // Padding adds 1 to 16 bytes, so a full last block gains another one: 5 bytes of text need 16
    // + 16 = 32, and 16 bytes need 16 + 32 = 48.
    QByteArray buffer(BlockSize + (plain.size() / BlockSize + 1) * BlockSize, Qt::Uninitialized);
    // The first block is the IV, drawn anew for each call, so equal texts give different results.
    // It has to be filled before the cipher is initialised from it.
    if (RAND_bytes(Bytes(buffer), BlockSize) != 1) {
        throw std::runtime_error("no random initialisation vector available");
    }
    CipherContext context = NewContext();
    int written = 0;
    int finalWritten = 0;
    unsigned char* out = Bytes(buffer) + BlockSize;
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, ValidKey().data(),
                           Bytes(buffer)) != 1 ||
        EVP_EncryptUpdate(context.get(), out, &written, Bytes(plain),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), out + written, &finalWritten) != 1) {
        throw std::runtime_error("encryption failed");
    }
    buffer.truncate(BlockSize + written + finalWritten);
    return QString::fromLatin1(buffer.toBase64());
}

QString PortableEncryption::Decrypt(const QString& encryptedText) {
    if (encryptedText.isEmpty()) {
        return encryptedText;
    }
    // Latin-1 conversion maps non-Latin-1 characters to '?', which the decoder rejects.
    const auto result = QByteArray::fromBase64Encoding(encryptedText.toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    // A const reference selects the const overload of Bytes, which reads the data without
    // detaching it.
    const QByteArray& data = result.decoded;
    // An IV and at least one cipher block are required, in whole blocks: 32 and 48 bytes pass, 16
    // and 40 do not.
    if (!result || data.size() <= BlockSize || data.size() % BlockSize != 0) {
        return encryptedText;
    }
    const auto cipherLength = static_cast<int>(data.size() - BlockSize);
    // OpenSSL may need one block more than the input length while decrypting, hence the extra
    // room; truncate removes what was not used.
    QByteArray plain(cipherLength + BlockSize, Qt::Uninitialized);
    CipherContext context = NewContext();
    int written = 0;
    int finalWritten = 0;
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, ValidKey().data(),
                           Bytes(data)) != 1 ||
        EVP_DecryptUpdate(context.get(), Bytes(plain), &written, Bytes(data) + BlockSize,
                          cipherLength) != 1 ||
        EVP_DecryptFinal_ex(context.get(), Bytes(plain) + written, &finalWritten) != 1) {
        return encryptedText;
    }
    plain.truncate(written + finalWritten);
    QString text = QString::fromUtf8(plain);
    // A byte order mark that still leads the decoded text is not part of the secret and is
    // dropped.
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    return text;
}
