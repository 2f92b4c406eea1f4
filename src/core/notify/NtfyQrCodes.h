#pragma once

#include "core/async/CancellationSource.h"
#include "core/async/Clock.h"
#include "core/async/TaskScope.h"
#include "core/model/ObservableObject.h"

#include <QCoroTask>
#include <QImage>
#include <QString>
#include <optional>

// The QR codes of the ntfy topic's two subscription links, kept in step with the topic as the
// user types it: each new topic supersedes the pending one, waits out a short pause, and has
// its images drawn off the UI thread. Lives on the UI thread.
class NtfyQrCodes : public ObservableObject<NtfyQrCodes> {
    Q_OBJECT

public:
    // The properties whose changes are announced.
    enum class Property {
        NtfyDeepLinkQrCodeImage,
        NtfyWebLinkQrCodeImage,
    };
    Q_ENUM(Property)

Q_SIGNALS:
    void PropertyChanging(NtfyQrCodes::Property property);
    void PropertyChanged(NtfyQrCodes::Property property);

public:
    explicit NtfyQrCodes(Clock clock, QObject* parent = nullptr);

    // Null while there is none.
    const QImage& NtfyDeepLinkQrCodeImage() const { return _ntfyDeepLinkQrCodeImage; }
    const QImage& NtfyWebLinkQrCodeImage() const { return _ntfyWebLinkQrCodeImage; }

    // Replaces both images with those of `topic` 300 ms after the last call, or clears them at
    // once for a blank topic. Returns at once; a failure leaves the images as they are.
    void GenerateNtfyQrCode(QString topic);
    // Lets go of a replaced pair 2 s later, at background priority on the UI thread, so that
    // the window is done with it by then.
    QCoro::Task<> DisposeBitmapsWithDelayAsync(QImage first, QImage second);

private:
    QCoro::Task<> RegenerateAsync(QString topic, QImage oldDeepLink, QImage oldWebLink,
                                  CancellationToken token);
    void SetImage(QImage& field, const QImage& value, Property property);

    Clock _clock;
    QImage _ntfyDeepLinkQrCodeImage;
    QImage _ntfyWebLinkQrCodeImage;
    // Belongs to the regeneration that is currently pending.
    std::optional<CancellationSource> _qrCodeCts;
    // Last, so that it closes first.
    TaskScope _tasks;
};
