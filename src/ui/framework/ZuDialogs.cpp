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

TMessageBoxRunner& Runner()
{
    static TMessageBoxRunner runner;
    return runner;
}

void Show(TMessageKind kind, const QString& text, QWidget* parent)
{
    if (Sink()) {
        Sink()(kind, text);
        return;
    }
    if (!parent)
        parent = QApplication::activeWindow();
    QMessageBox box(kind == TMessageKind::mkWarning ? QMessageBox::Warning : QMessageBox::Information,
                    QApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
    RunMessageBox(box);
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

QAbstractButton* RunMessageBox(QMessageBox& box)
{
    if (Runner())
        return Runner()(box);
    box.exec();
    return box.clickedButton();
}

TMessageBoxRunner SetMessageBoxRunner(TMessageBoxRunner runner)
{
    TMessageBoxRunner previous = std::move(Runner());
    Runner() = std::move(runner);
    return previous;
}

} // namespace qv::ZuDialogs
