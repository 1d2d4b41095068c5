#pragma once
// "Quorvane Login": the wizard through which a user identifies this installation. Page
// one asks the account server for the status of an address, page two signs a new
// address up (a known one only moves on), page three takes the personal key that the
// server mailed. It never signs in itself: on Login it stores the identity in the
// settings, the key as its digest, and the caller signs in with that.
//
// Each request runs on a worker with the page's controls disabled; the wizard moves on
// in the request's completion. A failed request goes to the program's handler for
// unhandled exceptions and the wizard stays where it was.

#include "Settings.h"
#include "TaskbarForm.h"
#include "ZuQuorvaneAuth.h"
#include "ZuSimpleHTTP.h"

#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
QT_END_NAMESPACE

namespace qv {

class TQuorvaneAuthServer;

class TfrmLogin : public TTaskbarForm
{
    Q_OBJECT
public:
    static constexpr const char* cDisabled =
        "Your account is currently disabled.\r\rPlease contact your Quorvane company administrator or submit \r\na "
        "ticket in the Brannock Support Portal for assistance.";
    static constexpr const char* cKeySent =
        "You have been sent an email. Please follow the instructions in this email and enter the key in order to "
        "complete the registration process.";
    // The calling codes of the mobile number, the first one preselected.
    static const QStringList& CountryCodes();
    // The setting that holds the privacy policy's address, and its value when unset.
    static constexpr const char* cPrivacyPolicySetting = "PrivacyPolicyURL";
    static QString DefaultPrivacyPolicyURL();

    // Makes the account-server client of one request; the log procedure writes to the
    // dialog's logger.
    using TClientFactory = std::function<std::unique_ptr<TQuorvaneAuthServer>(TLogProc log)>;

    explicit TfrmLogin(TClientFactory clients = {});
    ~TfrmLogin() override;

    // Fills the dialog from settings and shows it modally; on Login stores the identity
    // and returns true, otherwise writes nothing and returns false.
    static bool Execute(const ISettingsPtr& settings, TClientFactory clients = {});

    void SetupForm(const ISettingsPtr& settings);
    void SaveToIni();

    // The account status the first page found.
    TAccountStatus AccountStatus() const { return FAccountStatus; }
    // Whether a request is on its way (its completion has not run yet).
    bool Busy() const { return FBusy; }

    QStackedWidget* Pages = nullptr;
    QWidget* tsGetEmail = nullptr;
    QWidget* tsGetNames = nullptr;
    QWidget* tsGetKey = nullptr;
    QLineEdit* eEmail = nullptr;
    QLabel* LblPrivacyPolicy = nullptr;
    QPushButton* BtnCheckRegistered = nullptr;
    QLineEdit* eName = nullptr;
    QComboBox* CbxCountry = nullptr;
    QLineEdit* eMobile = nullptr;
    QPushButton* BtnSignup = nullptr;
    QLineEdit* eKey = nullptr;
    QPushButton* BtnGetNewKey = nullptr;
    QPushButton* BtnLogin = nullptr;

protected:
    void DoDialogKey(QKeyEvent& Msg, bool& Handled) override;

private:
    QWidget* MakeEmailPage();
    QWidget* MakeNamesPage();
    QWidget* MakeKeyPage();
    void ShowPage(QWidget* page);

    void BtnCheckRegisteredClick();
    void BtnSignupClick();
    void BtnGetNewKeyClick();
    void LblPrivacyPolicyClick();
    void KeySent();

    // Runs request on a worker with the page's controls disabled; done follows on the
    // UI thread when it succeeded, the program's handler gets its failure.
    template <class T>
    void Request(QWidget* page, std::function<T(TQuorvaneAuthServer&)> request, std::function<void(T)> done);

    TClientFactory FClients;
    ISettingsPtr FSettings;
    TAccountStatus FAccountStatus = TAccountStatus::asNotFound;
    bool FBusy = false;
};

} // namespace qv
