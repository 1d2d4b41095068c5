/*
 * Wraps a text or an image in mime data and passes it to one writer shared by the process, the
 * system clipboard unless another has been set. A writer reports a held clipboard by raising
 * EClipboardException, which becomes the answer false here; other exceptions pass through to the
 * caller.
 */
#include "ZuVcl.Clipboard.h"

#include "ZuDialogs.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace qv::ZuVcl::Clipboard {

namespace {

TClipboardWriter& Writer()
{
    static TClipboardWriter writer;
    return writer;
}

void WriteToSystem(std::unique_ptr<QMimeData> data)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        throw EClipboardException(QStringLiteral("No clipboard is available"));
    // The clipboard takes ownership of the data, hence release().
    clipboard->setMimeData(data.release());
}

bool Copy(std::unique_ptr<QMimeData> data, bool showMessage)
{
    try {
        (Writer() ? Writer() : WriteToSystem)(std::move(data));
        return true;
    } catch (const EClipboardException&) {
        if (showMessage)
            ZuDialogs::ShowMessage(cClipboardInUse);
        return false;
    }
}

} // namespace

bool CopyText(const QString& text, bool showMessage)
{
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    return Copy(std::move(data), showMessage);
}

bool CopyBitmap(const QImage& bitmap, bool showMessage)
{
    auto data = std::make_unique<QMimeData>();
    data->setImageData(bitmap);
    return Copy(std::move(data), showMessage);
}

TClipboardWriter SetClipboardWriter(TClipboardWriter writer)
{
    // Without a custom writer this is empty, and setting that empty one again brings the default
    // back.
    TClipboardWriter previous = std::move(Writer());
    Writer() = std::move(writer);
    return previous;
}

} // namespace qv::ZuVcl::Clipboard
