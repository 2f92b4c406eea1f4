#pragma once

#include <QString>
#include <array>
#include <cstdint>

// Turns the two stored notification secrets into opaque text and back with one application-wide
// AES-256-CBC key, so a copied data folder stays readable on another machine. The text form is
// Base64 of a random 16-byte IV followed by the PKCS #7 padded ciphertext of the UTF-8 bytes.
// Both operations are pure and may run on any thread.
class PortableEncryption {
public:
    using Key = std::array<std::uint8_t, 32>;

    // Null and empty texts come back unchanged.
    static QString Encrypt(const QString& plainText);
    // Never fails: a text that is not in the encrypted form (or was made with another key) comes
    // back unchanged.
    static QString Decrypt(const QString& encryptedText);
    // Unmasks the stored key material byte by byte.
    static Key GetValidKey();

private:
    static const Key ObfuscatedKey;
    static const Key& ValidKey();
};
