#pragma once
// "Change Quorvane User": the e-mail address and personal key of the account to switch
// to, and a request to the account server to mail a new key to the address typed. The
// caller signs in with what comes back; the dialog checks neither.

#include "QuorvaneForm.h"

QT_BEGIN_NAMESPACE
class QLineEdit;
class QPushButton;
QT_END_NAMESPACE

namespace qv {

class TfrmLoginPassword : public TLoggingForm
{
    Q_OBJECT
public:
    static constexpr const char* cKeySent =
        "You have been sent an email. Please follow the instructions in this email and enter the key in order to "
        "complete the registration process.";

    explicit TfrmLoginPassword(QWidget* owner = nullptr);

    // Modal over the owner; true when closed with OK, which hands back both texts. The
    // address starts empty, the key as given; on Cancel neither is touched.
    static bool Execute(QWidget* owner, QString& Email, QString& Password);

    QLineEdit* eName = nullptr;
    QLineEdit* ePassword = nullptr;
    QPushButton* BtnOK = nullptr;
    QPushButton* BtnCancel = nullptr;
    QPushButton* BtnGetNewKey = nullptr;

protected:
    void DoDialogKey(QKeyEvent& Msg, bool& Handled) override;

private:
    void eNameChange();
    void BtnGetNewKeyClick();
};

} // namespace qv
