#include "core/notify/NtfyQrCodes.h"

#include "core/async/Clock.h"
#include "core/async/Dispatcher.h"
#include "core/async/OperationCanceledError.h"
#include "core/notify/NtfyLinks.h"
#include "core/notify/QrCodeService.h"
#include "core/store/BlockingWork.h"

#include <chrono>
#include <utility>

using namespace std::chrono_literals;

namespace {
constexpr std::chrono::milliseconds RegenerationDelay = 300ms;
constexpr std::chrono::milliseconds DisposalDelay = 2s;

struct ImagePair {
    QImage DeepLink;
    QImage WebLink;
};
} // namespace

NtfyQrCodes::NtfyQrCodes(Clock& clock, QObject* parent)
    : ObservableObject(parent)
    , _clock(clock) {}

NtfyQrCodes::~NtfyQrCodes() {
    if (_qrCodeCts) {
        _qrCodeCts->Cancel();
    }
}

void NtfyQrCodes::SetImage(QImage& field, const QImage& value, Property property) {
    // An image counts as the same only when it is the very same bitmap.
    if (field.cacheKey() == value.cacheKey()) {
        return;
    }
    RaisePropertyChanging(property);
    field = value;
    RaisePropertyChanged(property);
}

QCoro::Task<> NtfyQrCodes::GenerateNtfyQrCode(QString topic) {
    const QImage oldDeepLink = _ntfyDeepLinkQrCodeImage;
    const QImage oldWebLink = _ntfyWebLinkQrCodeImage;
    if (_qrCodeCts) {
        _qrCodeCts->Cancel();
    }
    _qrCodeCts.emplace();
    // Once this is cancelled the coroutine touches no member: cancellation is also what the
    // destructor does.
    const CancellationToken token = _qrCodeCts->Token();

    if (topic.trimmed().isEmpty()) {
        SetImage(_ntfyDeepLinkQrCodeImage, {}, Property::NtfyDeepLinkQrCodeImage);
        SetImage(_ntfyWebLinkQrCodeImage, {}, Property::NtfyWebLinkQrCodeImage);
        if (!oldDeepLink.isNull() || !oldWebLink.isNull()) {
            DisposeBitmapsWithDelayAsync(oldDeepLink, oldWebLink);
        }
        co_return;
    }

    try {
        co_await _clock.Delay(RegenerationDelay, token);
        if (token.IsCancellationRequested()) {
            co_return;
        }
        auto draw = [deepLink = NtfyLinks::DeepLink(topic), webLink = NtfyLinks::WebLink(topic),
                     token] {
            token.ThrowIfCancellationRequested();
            ImagePair images;
            images.DeepLink = QrCodeService::CreateQrCodeBitmap(deepLink);
            token.ThrowIfCancellationRequested();
            images.WebLink = QrCodeService::CreateQrCodeBitmap(webLink);
            return images;
        };
        const ImagePair images = co_await BlockingWork::RunAsync(std::move(draw));
        if (token.IsCancellationRequested()) {
            co_return;
        }
        SetImage(_ntfyDeepLinkQrCodeImage, images.DeepLink, Property::NtfyDeepLinkQrCodeImage);
        SetImage(_ntfyWebLinkQrCodeImage, images.WebLink, Property::NtfyWebLinkQrCodeImage);
        if (!oldDeepLink.isNull() || !oldWebLink.isNull()) {
            DisposeBitmapsWithDelayAsync(oldDeepLink, oldWebLink);
        }
    } catch (const OperationCanceledError&) {
        // Superseded: the images on display belong to the regeneration that replaced this one.
    } catch (...) {
        // The codes are a convenience; a failure leaves the window as it was, without a word.
    }
}

QCoro::Task<> NtfyQrCodes::DisposeBitmapsWithDelayAsync(QImage first, QImage second) {
    co_await _clock.Delay(DisposalDelay);
    auto release = [first = std::move(first), second = std::move(second)]() mutable {
        first = QImage();
        second = QImage();
    };
    Dispatcher::Ui().Post(std::move(release), DispatcherPriority::Background);
}
