/*
 * Redraws a pair of QR images when the topic changes. GenerateNtfyQrCode cancels the pending
 * regeneration, then clears both images or starts RegenerateAsync, which waits, draws through
 * BlockingWork and stores the pair if its token is still live. The replaced pair goes to
 * DisposeBitmapsWithDelayAsync, which holds it a little longer. The coroutines run in _tasks,
 * whose token is linked into each regeneration's own.
 */
#include "core/notify/NtfyQrCodes.h"

#include "core/async/BlockingWork.h"
#include "core/async/Clock.h"
#include "core/async/Dispatcher.h"
#include "core/async/OperationCanceledError.h"
#include "core/notify/NtfyLinks.h"
#include "core/notify/QrCodeService.h"
#include "core/text/BlankText.h"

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

NtfyQrCodes::NtfyQrCodes(Clock clock, QObject* parent)
    : ObservableObject(parent)
    , _clock(clock) {}

// Used in place of SetProperty, whose == would compare pixels: a newly drawn image is announced
// even if it looks like the old one. Null images share the key 0, so clearing twice announces
// nothing.
void NtfyQrCodes::SetImage(QImage& field, const QImage& value, Property property) {
    // An image counts as the same only when it is the very same bitmap.
    if (field.cacheKey() == value.cacheKey()) {
        return;
    }
    RaisePropertyChanging(property);
    field = value;
    RaisePropertyChanged(property);
}

void NtfyQrCodes::GenerateNtfyQrCode(QString topic) {
    // These copies share the pixels with the fields and keep them alive after the fields are
    // replaced.
    const QImage oldDeepLink = _ntfyDeepLinkQrCodeImage;
    const QImage oldWebLink = _ntfyWebLinkQrCodeImage;
    if (_qrCodeCts) {
        _qrCodeCts->Cancel();
    }
    // Superseded by the next topic, and by the end of this object.
    _qrCodeCts = CancellationSource::CreateLinked(_tasks.Token());

    if (BlankText::IsBlank(topic)) {
        SetImage(_ntfyDeepLinkQrCodeImage, {}, Property::NtfyDeepLinkQrCodeImage);
        SetImage(_ntfyWebLinkQrCodeImage, {}, Property::NtfyWebLinkQrCodeImage);
        if (!oldDeepLink.isNull() || !oldWebLink.isNull()) {
            _tasks.Start(DisposeBitmapsWithDelayAsync(oldDeepLink, oldWebLink));
        }
        return;
    }
    _tasks.Start(RegenerateAsync(std::move(topic), oldDeepLink, oldWebLink, _qrCodeCts->Token()),
                 "Drawing the ntfy QR codes");
}

QCoro::Task<> NtfyQrCodes::RegenerateAsync(QString topic, QImage oldDeepLink, QImage oldWebLink,
                                           CancellationToken token) {
    try {
        co_await _tasks.Guard(_clock.Delay(RegenerationDelay, token));
        // The links are built here, so the drawing works on its own copies. The token is checked
        // before each image, which spares the second one when the topic changes during the first.
        auto draw = [deepLink = NtfyLinks::DeepLink(topic), webLink = NtfyLinks::WebLink(topic),
                     token] {
            token.ThrowIfCancellationRequested();
            ImagePair images;
            images.DeepLink = QrCodeService::CreateQrCodeBitmap(deepLink);
            token.ThrowIfCancellationRequested();
            images.WebLink = QrCodeService::CreateQrCodeBitmap(webLink);
            return images;
        };
        const ImagePair images =
            co_await _tasks.Guard(BlockingWork::RunAsync(_tasks.Context(), token, std::move(draw)));
        // A newer topic may have arrived while the finished pair was on its way back; storing it
        // then would overwrite newer images.
        if (token.IsCancellationRequested()) {
            co_return;
        }
        SetImage(_ntfyDeepLinkQrCodeImage, images.DeepLink, Property::NtfyDeepLinkQrCodeImage);
        SetImage(_ntfyWebLinkQrCodeImage, images.WebLink, Property::NtfyWebLinkQrCodeImage);
        if (!oldDeepLink.isNull() || !oldWebLink.isNull()) {
            _tasks.Start(DisposeBitmapsWithDelayAsync(oldDeepLink, oldWebLink));
        }
    } catch (const ScopeClosedError&) {
        // Passed on, since the handlers below would swallow it.
        throw;
    } catch (const OperationCanceledError&) {
        // Superseded: the images on display belong to the regeneration that replaced this one.
    } catch (...) {
        // The codes are a convenience; a failure leaves the window as it was, without a word.
    }
}

QCoro::Task<> NtfyQrCodes::DisposeBitmapsWithDelayAsync(QImage first, QImage second) {
    // Waits on the scope's token, not the topic's, so that further typing does not cut the delay
    // short.
    co_await _tasks.Guard(_clock.Delay(DisposalDelay, _tasks.Token()));
    auto release = [first = std::move(first), second = std::move(second)]() mutable {
        first = QImage();
        second = QImage();
    };
    Dispatcher::Ui().Post(std::move(release), DispatcherPriority::Background);
}
