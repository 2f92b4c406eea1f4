/*
 * Builds the addresses of an ntfy topic from NtfyServer's base address; only the browser page
 * encodes the topic, the other links insert it unchanged.
 */
#include "core/notify/NtfyLinks.h"

#include "core/notify/NtfyServer.h"

using namespace Qt::Literals::StringLiterals;

QString NtfyLinks::DeepLink(const QString& topic) {
    const QUrl server(NtfyServer::BaseAddress());
    QString host = server.host(QUrl::FullyEncoded);
    // port() is -1 when the address names none, and then no colon is added.
    if (server.port() >= 0) {
        host += u':' + QString::number(server.port());
    }
    return u"ntfy://"_s + host + u'/' + topic;
}

QString NtfyLinks::WebLink(const QString& topic) {
    return NtfyServer::BaseAddress() + topic;
}

QUrl NtfyLinks::TopicPage(const QString& topic) {
    return QUrl::fromEncoded(NtfyServer::BaseAddress().toUtf8() +
                             QUrl::toPercentEncoding(topic.trimmed()));
}
