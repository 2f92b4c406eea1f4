/*
 * Serves a request body as a sequential device that moves forward only. Start hands the device to
 * Qt, which pulls the bytes through readData; once a byte has gone, reset refuses and a second
 * sending cannot begin.
 */
#include "core/notify/SendOncePost.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>
#include <cstring>

QNetworkReply* SendOncePost::Start(QNetworkAccessManager& network, QNetworkRequest request,
                                   QByteArray body) {
    // With its length known, Qt reads the body as it sends it instead of keeping a copy of its
    // own, which it could send any number of times.
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    auto* device = new SendOncePost(std::move(body));
    QNetworkReply* reply = network.post(request, device);
    // The reply exists only after post returns, so ownership passes here; deleting the reply then
    // deletes the body.
    device->setParent(reply);
    return reply;
}

SendOncePost::SendOncePost(QByteArray body)
    : _body(std::move(body)) {
    // Unbuffered reads go straight to readData, so _position tells how much Qt has taken.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool SendOncePost::isSequential() const {
    return true;
}

qint64 SendOncePost::bytesAvailable() const {
    return _body.size() - _position;
}

bool SendOncePost::reset() {
    return _position == 0;
}

qint64 SendOncePost::readData(char* data, qint64 maxSize) {
    // The end is reported as -1, at the first read for an empty body.
    if (_position == _body.size()) {
        return -1;
    }
    const qint64 count = std::min(maxSize, _body.size() - _position);
    std::memcpy(data, _body.constData() + _position, static_cast<size_t>(count));
    _position += count;
    return count;
}

qint64 SendOncePost::writeData(const char*, qint64) {
    return -1;
}
