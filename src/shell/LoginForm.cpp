/*
 * Leads the user through three stacked pages: email, names and key. SetupForm fills them from the
 * settings; the buttons that need the account server send their fields through Request, whose
 * completion callback chooses what to show next. The account status learned on the first page
 * decides whether the second page signs up or merely leads on to the key. Login ends the modal
 * loop, and Execute then writes the fields back to the settings.
 */
#include "LoginForm.h"

#include "ProgramEntry.h"
#include "SMSAlerts.h"
#include "ZuGUICommon.h"
#include "ZuQuorvaneServer.h"
#include "ZuUtils.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr int ClientWidth = 490;
constexpr int ClientHeight = 299;

QLabel* Text(QWidget* page, const QString& text)
{
    auto* label = new QLabel(text, page);
    label->setWordWrap(true);
    return label;
}

QPushButton* Button(QWidget* page, const char* name, const QString& text)
{
    auto* button = new QPushButton(text, page);
    button->setObjectName(QLatin1String(name));
    button->setMinimumWidth(96);
    return button;
}

QLineEdit* Edit(QWidget* page, const char* name)
{
    auto* edit = new QLineEdit(page);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

// A row with the page's buttons at the right.
QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* b : buttons)
        row->addWidget(b);
    return row;
}

} // namespace

const QStringList& TfrmLogin::CountryCodes()
{
    // Built once, on the first call. The order matters: entry 0, "61", is what
    // BtnCheckRegisteredClick selects when the stored country matches none of them.
    static const QStringList codes = {QStringLiteral("61"), QStringLiteral("1"),  QStringLiteral("34"),
                                      QStringLiteral("44"), QStringLiteral("64"), QStringLiteral("65")};
    return codes;
}

QString TfrmLogin::DefaultPrivacyPolicyURL()
{
    return QStringLiteral("https://") + ZuQuorvaneServer::HostName(THost::hFennick) + QStringLiteral("/PrivacyPolicy.pdf");
}

TfrmLogin::TfrmLogin(TClientFactory clients) : FClients(std::move(clients))
{
    // An empty factory means the real client. Request calls the factory once per request, on the
    // worker, so a factory passed in must be callable there.
    if (!FClients)
        FClients = [](TLogProc log) { return std::make_unique<TAlertServer>(std::move(log)); };
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Quorvane Login"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint);

    Pages = new QStackedWidget(this);
    Pages->setObjectName(QStringLiteral("PageControl"));
    // These three calls create the edits, buttons and link label that the connections and ShowPage
    // below use, so they have to come first. The pages have no parent until addWidget gives them
    // to the stack.
    tsGetEmail = MakeEmailPage();
    tsGetNames = MakeNamesPage();
    tsGetKey = MakeKeyPage();
    for (QWidget* page : {tsGetEmail, tsGetNames, tsGetKey})
        Pages->addWidget(page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Pages);
    setFixedSize(ClientWidth, ClientHeight);

    connect(BtnCheckRegistered, &QPushButton::clicked, this, [this] { BtnCheckRegisteredClick(); });
    connect(BtnSignup, &QPushButton::clicked, this, [this] { BtnSignupClick(); });
    connect(BtnGetNewKey, &QPushButton::clicked, this, [this] { BtnGetNewKeyClick(); });
    // Only ends the modal loop; nothing is stored here. Execute saves after seeing mrOk.
    connect(BtnLogin, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    // The target inside the link, "privacy", is ignored; the handler works out the real address.
    connect(LblPrivacyPolicy, &QLabel::linkActivated, this, [this] { LblPrivacyPolicyClick(); });
    ShowPage(tsGetEmail);
}

TfrmLogin::~TfrmLogin() = default;

QWidget* TfrmLogin::MakeEmailPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsGetEmail"));
    auto* heading = new QLabel(QStringLiteral("Welcome to Quorvane"), page);
    heading->setObjectName(QStringLiteral("LblWelcome"));
    QFont big = heading->font();
    big.setPixelSize(21);
    heading->setFont(big);
    auto* logo = new QLabel(QStringLiteral("Quorvane®"), page);
    logo->setObjectName(QStringLiteral("ImgLogo"));
    QFont logoFont = logo->font();
    logoFont.setPixelSize(26);
    logoFont.setBold(true);
    logo->setFont(logoFont);
    auto* top = new QHBoxLayout;
    top->addWidget(heading, 1, Qt::AlignTop);
    top->addWidget(logo, 0, Qt::AlignTop | Qt::AlignRight);

    eEmail = Edit(page, "eEmail");
    LblPrivacyPolicy = new QLabel(page);
    LblPrivacyPolicy->setObjectName(QStringLiteral("LblPrivacyPolicy"));
    // The address is looked up when the link is followed: it is a setting.
    LblPrivacyPolicy->setText(ZuUtils::HtmlLink(QStringLiteral("privacy"), QStringLiteral("Privacy Policy")));
    BtnCheckRegistered = Button(page, "BtnCheckRegistered", QStringLiteral("Next >>"));

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addLayout(top);
    layout->addSpacing(12);
    layout->addWidget(Text(page, QStringLiteral("Email address")));
    layout->addWidget(eEmail);
    layout->addWidget(
        Text(page, QStringLiteral("You need to have access to this email inbox to complete the registration process.")));
    layout->addWidget(LblPrivacyPolicy);
    layout->addStretch();
    layout->addLayout(ButtonRow({BtnCheckRegistered}));
    return page;
}

QWidget* TfrmLogin::MakeNamesPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsGetNames"));
    eName = Edit(page, "eName");
    CbxCountry = new QComboBox(page);
    CbxCountry->setObjectName(QStringLiteral("CbxCountry"));
    CbxCountry->addItems(CountryCodes());
    eMobile = Edit(page, "eMobile");
    // Digits only: a plus sign or a space cannot be typed. The star also accepts an empty field,
    // as the number is optional.
    eMobile->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), eMobile));
    BtnSignup = Button(page, "BtnSignup", QStringLiteral("Sign up"));

    auto* mobile = new QHBoxLayout;
    mobile->addWidget(CbxCountry);
    mobile->addWidget(eMobile, 1);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(Text(page, QStringLiteral("Quorvane requires your name and optionally, your mobile number, in "
                                                "order to complete the registration process. Your mobile number is "
                                                "required if you want to receive SMS alerts.")));
    layout->addSpacing(8);
    layout->addWidget(Text(page, QStringLiteral("Name")));
    layout->addWidget(eName);
    layout->addWidget(Text(page, QStringLiteral("Mobile Number (optional)")));
    layout->addLayout(mobile);
    layout->addStretch();
    layout->addLayout(ButtonRow({BtnSignup}));
    return page;
}

QWidget* TfrmLogin::MakeKeyPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsGetKey"));
    eKey = Edit(page, "eKey");
    eKey->setEchoMode(QLineEdit::Password);
    // The property takes a character code; 42 is the asterisk, shown in place of each typed
    // character.
    eKey->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    auto* keep = Text(page, QStringLiteral("Please keep this key in order to perform additional personal installations "
                                           "(for instance, at home)."));
    QFont bold = keep->font();
    bold.setBold(true);
    keep->setFont(bold);
    BtnGetNewKey = Button(page, "BtnGetNewKey", QStringLiteral("Get new key"));
    BtnLogin = Button(page, "BtnLogin", QStringLiteral("Login"));

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(Text(page, QStringLiteral("Please enter the personal key supplied in the email you received after "
                                                "first registering.  ")));
    layout->addSpacing(8);
    layout->addWidget(Text(page, QStringLiteral("Personal Key")));
    layout->addWidget(eKey);
    layout->addWidget(keep);
    layout->addStretch();
    layout->addLayout(ButtonRow({BtnGetNewKey, BtnLogin}));
    return page;
}

// Makes a page current, with its default button and its first field ready. Button() creates each
// button as a child of its page, so the parent test marks one of the three as default and clears
// the other two; DoDialogKey relies on exactly one being marked.
void TfrmLogin::ShowPage(QWidget* page)
{
    Pages->setCurrentWidget(page);
    // The page's own default button answers Return.
    for (QPushButton* b : {BtnCheckRegistered, BtnSignup, BtnLogin})
        b->setDefault(b->parentWidget() == page);
    if (page == tsGetEmail)
        eEmail->setFocus();
    else if (page == tsGetNames)
        eName->setFocus();
    else
        eKey->setFocus();
}

bool TfrmLogin::Execute(const ISettingsPtr& settings, TClientFactory clients)
{
    TfrmLogin dialog(std::move(clients));
    dialog.SetupForm(settings);
    dialog.CentreOn(nullptr);
    // Any ending other than Login returns before SaveToIni, so the settings keep their earlier
    // values.
    if (dialog.ShowModal() != mrOk)
        return false;
    dialog.SaveToIni();
    return true;
}

void TfrmLogin::SetupForm(const ISettingsPtr& settings)
{
    // Kept for SaveToIni and the privacy link. It is dereferenced at once, so a null pointer is
    // not allowed here.
    FSettings = settings;
    ISettings& s = *FSettings;
    eName->setText(s.GetAsString(QStringLiteral("User.Name")));
    eEmail->setText(s.GetAsString(QStringLiteral("User.Email")));
    // findText gives -1 for a code not in the list, which leaves the box without a selection. A
    // stored "33", for example, shows nothing until the email check succeeds and selects "61".
    CbxCountry->setCurrentIndex(CbxCountry->findText(s.GetAsString(QStringLiteral("User.MobileCountry"))));
    eMobile->setText(s.GetAsString(QStringLiteral("User.MobileNumber")));
    // The settings hold the key only in the converted form written by SaveToIni, so there is no
    // typed text to put back.
    eKey->clear();
    ShowPage(tsGetEmail);
}

void TfrmLogin::SaveToIni()
{
    ISettings& s = *FSettings;
    s.SetAsString(QStringLiteral("User.Name"), eName->text());
    s.SetAsString(QStringLiteral("User.Email"), eEmail->text());
    // Number and country code are stored apart, matching the two controls that SetupForm fills.
    // The number has already lost a leading zero if BtnSignupClick ran.
    s.SetAsString(QStringLiteral("User.MobileNumber"), eMobile->text());
    s.SetAsString(QStringLiteral("User.MobileCountry"), CbxCountry->currentText());
    // The key passes through MD5 first, so the text the user typed is not what the settings
    // receive.
    s.SetAsString(QStringLiteral("User.Key"), TQuorvaneAuthServer::MD5(eKey->text()));
}

// Return follows the focus first: on "Get new key" it clicks that button, while in the key field
// it falls back to the page's default, "Login". Other keys are left unhandled.
void TfrmLogin::DoDialogKey(QKeyEvent& Msg, bool& Handled)
{
    if (Msg.key() == Qt::Key_Return || Msg.key() == Qt::Key_Enter) {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        if (!focused) {
            for (QPushButton* b : {BtnCheckRegistered, BtnSignup, BtnLogin})
                if (b->isDefault())
                    focused = b;
        }
        if (focused && focused->isEnabled())
            focused->click();
        // Set even when the button is disabled and nothing was clicked, so the key press goes no
        // further.
        Handled = true;
    }
}

// Runs request on a worker with a client of its own and hands the result to done when the task
// ends. The client is created and freed inside the task. T must be default-constructible, because
// the shared result exists before the request fills it.
template <class T>
void TfrmLogin::Request(QWidget* page, std::function<T(TQuorvaneAuthServer&)> request, std::function<void(T)> done)
{
    // Fetched before the task starts, so that the worker holds the logger itself and does not
    // reach into the form.
    const ILoggerPtr log = GetLog();
    auto result = std::make_shared<T>();
    QList<QWidget*> controls = page->findChildren<QWidget*>();
    // The click handlers test this flag and return, so one request runs at a time, whichever way
    // the click arrived.
    FBusy = true;
    TBindableTaskPtr task = BindTask(
        [clients = FClients, log, request = std::move(request), result](TBindableTask&) {
            const std::unique_ptr<TQuorvaneAuthServer> client =
                clients([log](const QString& text) { log->Debug(text); });
            *result = request(*client);
        },
        controls);
    task->OnTerminated([this, result, done = std::move(done)](TBindableTask&, std::exception_ptr error) {
        // Cleared before done runs, because done may show a message box or change the page, and
        // the buttons must respond again by then.
        FBusy = false;
        // After an exception done is not called: the page stays as it was, and the default value
        // in result is never taken for an answer.
        if (error)
            HandleUnhandledException(error, this, true);
        else
            done(*result);
    });
    task->Start();
}

void TfrmLogin::BtnCheckRegisteredClick()
{
    if (FBusy)
        return;
    // Read before the task starts and captured by value, so the worker does not touch the edit.
    // The other request handlers do the same.
    const QString email = eEmail->text();
    Request<TAccountStatus>(
        tsGetEmail, [email](TQuorvaneAuthServer& server) { return server.GetUserAccountStatus(email); },
        [this](TAccountStatus status) {
            // Remembered because BtnSignupClick, on the next page, branches on it.
            FAccountStatus = status;
            // A disabled account goes no further than the email page. Every other status moves on
            // to the names page.
            if (status == TAccountStatus::asDisabled) {
                ZuGUICommon::ShowInformation(QString::fromLatin1(cDisabled), {}, this);
                return;
            }
            // These accounts already exist, so the button on the next page will not sign up and
            // its caption says so.
            if (status == TAccountStatus::asPending || status == TAccountStatus::asEnabled)
                BtnSignup->setText(QStringLiteral("Next >>"));
            ShowPage(tsGetNames);
            if (CbxCountry->currentIndex() < 0)
                CbxCountry->setCurrentIndex(0);
        });
}

void TfrmLogin::BtnSignupClick()
{
    if (FBusy)
        return;
    const QString mobile = eMobile->text();
    // The country code is put in front, so one leading zero is removed: "61" with "0400" gives
    // "61400". This comes before the status test, so existing accounts also have the shortened
    // number saved.
    if (mobile.startsWith(u'0'))
        eMobile->setText(mobile.mid(1));
    // No request is sent for an existing account; its name and number only reach the settings,
    // through SaveToIni.
    if (FAccountStatus == TAccountStatus::asPending || FAccountStatus == TAccountStatus::asEnabled) {
        ShowPage(tsGetKey);
        return;
    }
    const QString email = eEmail->text();
    const QString name = eName->text();
    const QString number = CbxCountry->currentText() + eMobile->text();
    Request<bool>(
        tsGetNames, [email, name, number](TQuorvaneAuthServer& server) { return server.Signup(email, name, number); },
        [this](bool ok) {
            // When the reply is false the names page stays, with its fields intact for another
            // try.
            if (ok)
                KeySent();
        });
}

void TfrmLogin::BtnGetNewKeyClick()
{
    if (FBusy)
        return;
    // The email page is hidden by now, but its edit still holds the address.
    const QString email = eEmail->text();
    Request<bool>(
        tsGetKey, [email](TQuorvaneAuthServer& server) { return server.NewKey(email); }, [this](bool) { KeySent(); });
}

// Reached from signing up and from asking for a new key. In the second case the key page is
// already current, and ShowPage just returns the focus to the key field.
void TfrmLogin::KeySent()
{
    ZuGUICommon::ShowInformation(QString::fromLatin1(cKeySent), {}, this);
    ShowPage(tsGetKey);
}

void TfrmLogin::LblPrivacyPolicyClick()
{
    // Both a missing settings object, as before SetupForm, and an empty setting lead to the
    // built-in address.
    QString url = FSettings ? FSettings->GetAsString(QString::fromLatin1(cPrivacyPolicySetting)) : QString();
    if (url.isEmpty())
        url = DefaultPrivacyPolicyURL();
    // A failure to open the page is only logged, so the sign-in carries on undisturbed.
    try {
        TUtils::OpenFile(url);
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Cannot open ") + url, e);
    }
}

} // namespace qv
