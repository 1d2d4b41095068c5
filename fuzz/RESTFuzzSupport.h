#pragma once
// What the REST reply targets share: a request resolves its server downloader when it
// is made, so the container must hold one, registered once per process; and the
// shapes of reply the readers take.

#include "Container.h"
#include "MultiserverDownload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdint>

namespace qv::fuzz {

inline void EnsureRESTDownloader()
{
    static const bool registered = [] {
        RegisterMultiserverDownload(TContainer::Global());
        return true;
    }();
    (void)registered;
}

// The shapes of reply a reader takes: anything else must fail the request rather than
// pass for an empty or short answer.
enum class TReplyShape : std::uint8_t {
    Array,        // an array of objects
    ArrayOrKeyed, // that, or an object whose every member is an object
    ForwardPrices // "[]", or an object whose "result" is an array of objects
};

inline bool AllObjects(const QJsonArray& items)
{
    for (const QJsonValue& item : items)
        if (!item.isObject())
            return false;
    return true;
}

// Whether a reply that was read without an error has a shape its reader takes.
inline bool ShapeTaken(TReplyShape shape, const QString& reply)
{
    const QJsonDocument document = QJsonDocument::fromJson(reply.toUtf8());
    if (document.isArray())
        return shape == TReplyShape::ForwardPrices ? document.array().isEmpty() : AllObjects(document.array());
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    switch (shape) {
    case TReplyShape::Array: return false;
    case TReplyShape::ArrayOrKeyed:
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!it.value().isObject())
                return false;
        return true;
    case TReplyShape::ForwardPrices:
        return object.value(QStringLiteral("result")).isArray() && AllObjects(object.value(QStringLiteral("result")).toArray());
    }
    return false;
}

} // namespace qv::fuzz
