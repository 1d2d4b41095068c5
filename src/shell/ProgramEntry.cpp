#include "ProgramEntry.h"

#include "Alarms.h"
#include "Container.h"
#include "DataManager.h"
#include "DownloadThread.h"
#include "InternetConnectivityForm.h"
#include "LiveTrickle.h"
#include "LogoForm.h"
#include "Logger.h"
#include "ProgramServices.h"
#include "QuickChart.h"
#include "QuorvaneThemes.h"
#include "Session.h"
#include "Settings.h"
#include "SignIn.h"
#include "TerminationSignals.h"
#include "TestSettings.h"
#include "ThreadDispatch.h"
#include "VersionCheck.h"
#include "ZuDateUtils.h"
#include "ZuDialogs.h"
#include "ZuGUICommon.h"
#include "ZuMarketDateTime.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QStringList>
#include <QThreadPool>

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace qv {

namespace {

const QString ProgramTitle = QStringLiteral("Quorvane®");
const QString ErrorReportFile = QStringLiteral("QuorvaneErrorReport.txt");

// Whether escaping exceptions go to our handler; off under a debugger, which then sees
// them where they were raised.
std::atomic<bool> GHandlerInstalled{false};

ILoggerPtr ProgramLog() { return Logger::GetLogger(QStringLiteral("Quorvane")); }

// The whole command line, program path included, as the user typed it.
QString CommandLine(const QStringList& args)
{
    QStringList quoted;
    for (const QString& a : args)
        quoted << ((a.contains(u' ') || a.isEmpty()) ? u'"' + a + u'"' : a);
    return quoted.join(u' ');
}

// The class name without our namespace, as the report has always shown it.
QString ClassName(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled : type.name());
    std::free(demangled);
    if (name.startsWith(QStringLiteral("qv::")))
        name = name.mid(4);
    return name;
}

void AppendErrorReport(const QString& text)
{
    QString folder;
    try {
        folder = TSettings::GetAppLocal();
    } catch (const std::exception&) {
        return;
    }
    QDir().mkpath(folder);
    QFile report(QDir(folder).filePath(ErrorReportFile));
    const QByteArray line =
        (QDateTime::currentDateTime().toString(Qt::ISODate) + QStringLiteral(" ") + text + u'\n').toUtf8();
    if (!report.open(QIODevice::WriteOnly | QIODevice::Append) || report.write(line) != line.size() || !report.flush())
        ProgramLog()->Warn(QStringLiteral("Cannot write the error report ") + report.fileName());
}

void LogTermination()
{
    try {
        if (const std::exception_ptr e = std::current_exception())
            ProgramLog()->Fatal(QStringLiteral("Terminated by an unhandled exception: ") + ExceptionMessage(e));
        else
            ProgramLog()->Fatal(QStringLiteral("Terminated"));
    } catch (...) {
    }
    std::abort();
}

} // namespace

void InstallExceptionHandler(bool install)
{
    GHandlerInstalled = install;
    if (install)
        std::set_terminate(LogTermination);
}

bool DebuggerAttached()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("TracerPid:"))
            return line.mid(10).trimmed().toLongLong() != 0;
    }
    return false;
}

QString UnhandledExceptionText(const QString& className, const QString& message, const QString& raisedFrom)
{
    QString text = className + QStringLiteral(" - ") + message;
    if (!raisedFrom.isEmpty())
        text += QStringLiteral(" Raised from an instance of ") + raisedFrom;
    return text;
}

void HandleUnhandledException(const std::exception_ptr& error, const QObject* receiver, bool showBox)
{
    try {
        QString className = QStringLiteral("unknown exception");
        QString message = ExceptionMessage(error);
        bool isException = false;
        bool mathError = false;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            className = ClassName(typeid(e));
            isException = true;
            mathError = dynamic_cast<const std::overflow_error*>(&e) || dynamic_cast<const std::underflow_error*>(&e) ||
                        dynamic_cast<const std::domain_error*>(&e);
        } catch (...) {
        }
        const QString from = receiver ? QString::fromLatin1(receiver->metaObject()->className()) : QString();
        const QString text = UnhandledExceptionText(className, message, from);
        // A list view's arithmetic faults come while painting: a box per paint would
        // never let the user close them all.
        const bool listView = receiver && qobject_cast<const QAbstractItemView*>(receiver);
        const bool wantBox = showBox && isException && !(listView && mathError);
        ProgramLog()->Error(text);
        AppendErrorReport(text);
        if (wantBox)
            ZuGUICommon::MessageBoxDlg(message, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
    } catch (...) {
        // The handler never raises.
    }
}

int TrustCertificateFileOfEnvironment(const ILoggerPtr& log)
{
    const QString path = qEnvironmentVariable("SSL_CERT_FILE");
    if (path.isEmpty())
        return 0;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        log->Warn(QStringLiteral("SSL_CERT_FILE names no readable file: ") + path);
        return 0;
    }
    const QList<QSslCertificate> found = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (found.isEmpty()) {
        log->Warn(QStringLiteral("SSL_CERT_FILE holds no certificate: ") + path);
        return 0;
    }
    // A list of authorities replaces the system's: they go into it first.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> authorities = config.caCertificates();
    int added = 0;
    const auto add = [&authorities](const QSslCertificate& certificate) {
        if (certificate.isNull() || authorities.contains(certificate))
            return false;
        authorities.append(certificate);
        return true;
    };
    for (const QSslCertificate& certificate : QSslConfiguration::systemCaCertificates())
        add(certificate);
    for (const QSslCertificate& certificate : found)
        added += add(certificate) ? 1 : 0;
    config.setCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(config);
    log->Info(QStringLiteral("Trusting %1 certificate(s) of SSL_CERT_FILE %2").arg(added).arg(path));
    return added;
}

TQuorvaneApplication::TQuorvaneApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TQuorvaneApplication::notify(QObject* receiver, QEvent* event)
{
    return Deliver(receiver, [&] { return QApplication::notify(receiver, event); });
}

bool TQuorvaneApplication::Deliver(QObject* receiver, const std::function<bool()>& deliver)
{
    try {
        return deliver();
    } catch (...) {
        if (!GHandlerInstalled.load())
            throw;
        HandleUnhandledException(std::current_exception(), receiver, true);
        return false;
    }
}

TSingleInstance::TSingleInstance()
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    FLock = std::make_unique<QLockFile>(QDir(runtime).filePath(QStringLiteral("FennickQuorvane")));
    // The lock lives as long as the process; a lock left by a crashed run is stale.
    FLock->setStaleLockTime(0);
}

bool TSingleInstance::Acquire() { return FLock->tryLock(0); }

int RunProgram(TProgramOptions options)
{
    // First, before anything is written: a second instance must leave the first one's
    // settings and logs alone.
    TTestSettings::Open();
    // The boxes' title; as the display name the platform would append it to every
    // window's own title.
    ZuDialogs::SetApplicationTitle(ProgramTitle);
    TSingleInstance instance;
    if (!DebuggerAttached() && !instance.Acquire() && !TTestSettings::AllowMultipleInstances()) {
        ZuDialogs::ShowMessage(QStringLiteral("Another instance of Quorvane is currently running. Quorvane will now close"));
        return 0;
    }

    TContainer& container = TContainer::Global();
    if (options.OwnServices) {
        RegisterProgramServices(container);
        // Before any data manager: it may have to tell the user that a file is missing.
        InstallInformationPrompt();
        Session::Initialize();
    }
    // Workers read the market clock and dates from their first moment.
    ZuMarketDateTime::InitialiseMarketTime();

    const ILoggerPtr log = ProgramLog();
    log->Info(QStringLiteral("Startup. CmdLine: ") + CommandLine(QCoreApplication::arguments()));
    TrustCertificateFileOfEnvironment(log);
    const ISettingsPtr settings = options.Services.Settings ? options.Services.Settings : Session::GetSettings();
    if (const int removed = RemoveAbandonedSavesAtStart(*settings); removed > 0)
        log->Info(QStringLiteral("Removed %1 temporary files of unfinished saves").arg(removed));

    InstallExceptionHandler(!DebuggerAttached());
    TQuorvaneThemes::Initialise(settings);

    if (TPriceBarForm::CheckAppPermissions(log)) {
        QPointer<TfrmLogo> splash = new TfrmLogo(options.SplashMs);
        splash->show();
        splash->repaint();
        QCoreApplication::processEvents();

        TPriceBarServices services = std::move(options.Services);
        services.Settings = settings;
        if (!services.Hub)
            services.Hub = container.Resolve<IRefreshNotifier>();
        if (!services.Notify)
            services.Notify = std::dynamic_pointer_cast<IQuorvaneNotifyService>(
                container.TryResolve<IQuorvaneNotify>(QuorvaneNotifyServiceName));
        if (!services.MakeDataManager)
            services.MakeDataManager = [](QObject* handle, std::function<void()> gui, IRefreshNotifierPtr hub) {
                return std::make_unique<TDataManager>(handle, std::move(gui), std::move(hub),
                                                      TContainer::Global().TryResolve<ILiveTrickle>());
            };
        if (!services.SignIn)
            services.SignIn = ProgramSignIn(settings);
        if (!services.ConnectivityWindow)
            services.ConnectivityWindow = [](TPriceBarForm& form) { return TInternetConnectivityForm::Execute(&form); };
        if (!services.OpenConfiguration)
            services.OpenConfiguration = [](TPriceBarForm& form) {
                form.ShowConfiguration(true, true, TConfigurationGroup::cgDefault);
            };
        // The version notice, the check for a newer version and the usage-data prompt.
        const auto versionCheck = std::make_shared<TVersionCheck>(settings, services.Hub);
        if (!services.ShowVersionNotice)
            services.ShowVersionNotice = [versionCheck](TPriceBarForm& form) { versionCheck->ShowVersionNotice(&form); };
        if (!services.CheckForAppUpdate)
            services.CheckForAppUpdate = [versionCheck](TPriceBarForm& form) {
                versionCheck->CheckForAppUpdate(&form, &form);
            };
        if (!services.AskAboutSendingUsageData)
            services.AskAboutSendingUsageData = [versionCheck](TPriceBarForm& form) {
                versionCheck->AskAboutUsageData(&form);
            };
        if (!services.MakeNotificationCenter)
            services.MakeNotificationCenter = [] { return CreateDesktopNotificationCenter(); };
        if (!services.InitialiseAlarms)
            services.InitialiseAlarms = [] { TAlarmService::Initialise(); };
        // The ticker's hover summary reads the regions of the main window's live model.
        auto mainWindow = std::make_shared<QPointer<TPriceBarForm>>();
        if (!services.ShowQuickChart) {
            services.QuickChartSize = QuickChartClientSize;
            services.ShowQuickChart = MakeQuickChartPresenter([mainWindow](const QString& code) -> const TRegionData* {
                const TPriceBarForm* bar = *mainWindow;
                return bar && bar->LiveData() ? bar->LiveData()->Current().Regions().ObjectOf(code) : nullptr;
            });
        }

        auto form = std::make_unique<TPriceBarForm>(std::move(services));
        *mainWindow = form.get();
        if (!form->Terminated()) {
            form->show();
            const TTerminationSignals endOfSession(*form);
            if (options.Started)
                options.Started(*form);
            QApplication::exec();
        }
        // The session is over: pool tasks' requests and pauses end now rather than at
        // their time-outs, and the tasks are joined before the services they use go.
        ThreadDispatch::SetApplicationClosing(true);
        form.reset();
        TAlarmService::Finalise();
        if (splash)
            splash->close();
        // The one-job downloads (version file, dam levels, server files) end with the
        // session too, not when the process goes: none writes after the last line.
        OneJobThreads::ShutDown();
        ThreadDispatch::TaskPool()->waitForDone();
        ThreadDispatch::SetApplicationClosing(false);
    }

    if (options.OwnServices) {
        Session::Finalize();
        container.Shutdown();
    }
    // After the services' own last lines: the logger keeps its file open until then.
    log->Info(QStringLiteral("Terminate"));
    return 0;
}

} // namespace qv
