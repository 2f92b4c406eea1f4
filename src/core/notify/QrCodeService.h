#pragma once

#include <QImage>
#include <QString>

// Draws QR codes as the settings tab shows them.
class QrCodeService {
public:
    static constexpr int PixelsPerModule = 5;
    static constexpr int QuietZoneModules = 4;

    // The QR symbol of `text` (error correction M, the smallest version that holds it, 8-bit
    // bytes) as a one-bit image, black modules on white, quiet zone included; a null image when
    // the text cannot be encoded, for instance because no version holds it. Thread-safe.
    static QImage CreateQrCodeBitmap(const QString& text);
};
