#pragma once
// Copying to the clipboard with a Boolean answer: false, and optionally a message,
// when another program holds the clipboard.

#include "Exception.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QMimeData;
QT_END_NAMESPACE

namespace qv {

// The clipboard could not be opened or filled because another program holds it.
class EClipboardException : public Exception
{
public:
    using Exception::Exception;
};

namespace ZuVcl::Clipboard {

inline const QString cClipboardInUse =
    QStringLiteral("The clipboard is in use by another application. Please try again.");

bool CopyText(const QString& text, bool showMessage);
bool CopyBitmap(const QImage& bitmap, bool showMessage);

// Puts data on the clipboard; raises EClipboardException when it is held elsewhere.
// The default writes to the application's QClipboard. Returns the previous writer;
// an empty one restores the default.
using TClipboardWriter = std::function<void(std::unique_ptr<QMimeData> data)>;
TClipboardWriter SetClipboardWriter(TClipboardWriter writer);

} // namespace ZuVcl::Clipboard

} // namespace qv
