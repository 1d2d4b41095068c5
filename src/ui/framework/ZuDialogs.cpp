#include "ZuDialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace qv::ZuDialogs {

namespace {

TMessageSink& Sink()
{
    static TMessageSink sink;
    return sink;
}

void Show(TMessageKind kind, const QString& text, QWidget* parent)
{
    if (Sink()) {
        Sink()(kind, text);
        return;
    }
    if (!parent)
        parent = QApplication::activeWindow();
    const QString title = QApplication::applicationDisplayName();
    if (kind == TMessageKind::mkWarning)
        QMessageBox::warning(parent, title, text, QMessageBox::Ok);
    else
        QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

} // namespace

void ShowMessage(const QString& text, QWidget* parent) { Show(TMessageKind::mkInformation, text, parent); }
void ShowWarning(const QString& text, QWidget* parent) { Show(TMessageKind::mkWarning, text, parent); }

TMessageSink SetMessageSink(TMessageSink sink)
{
    TMessageSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

} // namespace qv::ZuDialogs
