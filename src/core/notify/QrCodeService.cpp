/*
 * Encodes the text with libqrencode and paints each dark module as a square of pixels into a
 * one-bit image. The encoder's result is freed on every return, and a failure to encode or to
 * allocate the image gives a null image.
 */
#include "core/notify/QrCodeService.h"

#include <memory>
#include <qrencode.h>

namespace {
struct QrCodeDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};
} // namespace

QImage QrCodeService::CreateQrCodeBitmap(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const std::unique_ptr<QRcode, QrCodeDeleter> code(
        QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M));
    if (!code || code->width <= 0) {
        return {};
    }
    const int modules = code->width;
    // The quiet zone counts on both sides: a symbol of 21 modules gives 5 * (21 + 8) = 145 pixels.
    const int side = PixelsPerModule * (modules + 2 * QuietZoneModules);
    QImage image(side, side, QImage::Format_Mono);
    if (image.isNull()) {
        return {};
    }
    // Index 0 white, index 1 black, so that the encoder's dark bit maps straight to a pixel.
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // A new QImage has undefined pixels, so all start white, quiet zone included.
    image.fill(0);
    for (int row = 0; row < modules; ++row) {
        for (int column = 0; column < modules; ++column) {
            // Bit 0 of each module byte is set for a dark module.
            if ((code->data[row * modules + column] & 1) == 0) {
                continue;
            }
            // Module 0 starts at pixel 20, just inside the quiet zone.
            const int left = (column + QuietZoneModules) * PixelsPerModule;
            const int top = (row + QuietZoneModules) * PixelsPerModule;
            for (int y = top; y < top + PixelsPerModule; ++y) {
                for (int x = left; x < left + PixelsPerModule; ++x) {
                    image.setPixel(x, y, 1);
                }
            }
        }
    }
    return image;
}
