/*
 * The constructor builds the dialog and wires its signals, Execute runs it modally on the stack
 * and copies the texts out only after OK, and DoDialogKey turns Enter and Escape into button
 * clicks so that keyboard and mouse take the same path. A request for a new key leaves the dialog
 * open, so the mailed key can be typed into the same window.
 */
#include "LoginPasswordForm.h"

#include "SMSAlerts.h"
#include "ZuDialogs.h"
#include "ZuGUICommon.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace qv {

TfrmLoginPassword::TfrmLoginPassword(QWidget* owner)
    : TLoggingForm(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(QStringLiteral("Change Quorvane User"));
    setObjectName(QStringLiteral("frmLoginPassword"));
    eName = new QLineEdit(this);
    ePassword = new QLineEdit(this);
    ePassword->setEchoMode(QLineEdit::Password);
    BtnOK = new QPushButton(QStringLiteral("OK"), this);
    BtnOK->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BtnGetNewKey = new QPushButton(QStringLiteral("Get new key"), this);
    // Disabled to match the empty address; from here on eNameChange decides.
    BtnGetNewKey->setEnabled(false);
    const std::pair<QWidget*, const char*> names[] = {{eName, "eName"},
                                                      {ePassword, "ePassword"},
                                                      {BtnOK, "BtnOK"},
                                                      {BtnCancel, "BtnCancel"},
                                                      {BtnGetNewKey, "BtnGetNewKey"}};
    for (const auto& [widget, name] : names)
        widget->setObjectName(QString::fromLatin1(name));

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("Email address"), eName);
    fields->addRow(QStringLiteral("Personal Key"), ePassword);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BtnGetNewKey);
    buttons->addStretch();
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    eName->setMinimumWidth(260);

    connect(eName, &QLineEdit::textChanged, this, [this] { eNameChange(); });
    connect(BtnOK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    connect(BtnGetNewKey, &QPushButton::clicked, this, [this] { BtnGetNewKeyClick(); });
}

bool TfrmLoginPassword::Execute(QWidget* owner, QString& Email, QString& Password)
{
    TfrmLoginPassword dialog(owner);
    // Only the key is passed in. The incoming Email is not shown, and OK replaces it with whatever
    // was typed, even an empty text.
    dialog.ePassword->setText(Password);
    dialog.CentreOn(owner);
    if (dialog.ShowModal() != mrOk)
        return false;
    Email = dialog.eName->text();
    Password = dialog.ePassword->text();
    return true;
}

void TfrmLoginPassword::DoDialogKey(QKeyEvent& Msg, bool& Handled)
{
    if (Msg.key() == Qt::Key_Return || Msg.key() == Qt::Key_Enter) {
        // A focused button takes Enter, so Enter on Cancel cancels. With the focus in an edit the
        // cast gives null and OK is clicked.
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        (focused ? focused : BtnOK)->click();
        Handled = true;
    } else if (Msg.key() == Qt::Key_Escape) {
        BtnCancel->click();
        Handled = true;
    }
}

// Blanks alone do not count as an address: "  " keeps the button disabled, " a" enables it.
void TfrmLoginPassword::eNameChange() { BtnGetNewKey->setEnabled(!eName->text().trimmed().isEmpty()); }

void TfrmLoginPassword::BtnGetNewKeyClick()
{
    const ILoggerPtr log = GetLog();
    // NewKey is called inside the click handler, and a failure arrives as an exception. The notice
    // at the end is reached only when nothing was thrown.
    try {
        TAlertServer server([log](const QString& message) { log->Debug(message); });
        server.NewKey(eName->text());
    } catch (const std::exception& e) {
        // A refusal or a lost connection: the user reads why and may try again.
        ZuDialogs::ShowWarning(QString::fromUtf8(e.what()), this);
        // Leaves before the notice, which would otherwise claim that a mail was sent.
        return;
    }
    ZuGUICommon::ShowInformation(QString::fromLatin1(cKeySent), {}, this);
}

} // namespace qv
