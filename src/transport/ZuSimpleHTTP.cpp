/*
 * Fetches content over HTTP GET and delivers it to a stream, a string, a file or a folder of
 * files. The public calls differ only in the sink they hand to Download, which attaches
 * credentials, repeats failed attempts and turns the outcome into a return or an exception; body
 * pieces flow from TZuWinInet::Get straight into that sink. Fetching a listing page chains the
 * parts: the page is read as a string, parsed into names, filtered, and each missing file is then
 * downloaded and optionally unpacked. The download counter and the retry settings are plain
 * unsynchronised members shared by these calls.
 */
#include "ZuSimpleHTTP.h"

#include "AtomicFile.h"
#include "Paths.h"
#include "QuorvaneExceptions.h"
#include "ZuCompression.h"
#include "ZuQuorvaneServer.h"
#include "ThreadDispatch.h"
#include "ZuWinInet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>

namespace qv {

namespace {

QString Fill(const char* format, const QString& a, const QString& b)
{
    // Both values go in with one arg call because URLs carry percent escapes. With chained calls,
    // a "%20" inside a would itself be taken for a place marker when b is filled in.
    return QString::fromLatin1(format).arg(a, b);
}

} // namespace

QString RedactSecrets(const QString& text, const QString& secret)
{
    static const QRegularExpression query(
        QStringLiteral("([?&;](?:password|token|jsonwebtoken|key)=)[^&#\\s\"'<>)]*"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression userInfo(QStringLiteral("(://[^/@:\\s]*:)[^/@\\s]*@"));
    QString out = text;
    // The literal secret is replaced first, while the text is still unaltered; the patterns below
    // could otherwise change part of it and leave the rest unmatched.
    if (!secret.isEmpty())
        out.replace(secret, QStringLiteral("***"));
    out.replace(query, QStringLiteral("\\1***"));
    out.replace(userInfo, QStringLiteral("\\1***@"));
    return out;
}

QString URLEncode(const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size() * 3);
    // The two table lookups stay in range only for values up to 255, which both callers below
    // guarantee.
    auto byte = [&](unsigned b) {
        out += QLatin1Char('%');
        out += QLatin1Char(hex[b >> 4]);
        out += QLatin1Char(hex[b & 15]);
    };
    // Going through UCS-4 makes a surrogate pair one code point, so its UTF-8 form is built from
    // the whole character.
    for (const char32_t c : text.toUcs4()) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
                                || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += QChar(static_cast<char16_t>(c));
        } else if (c < 256) {
            // One escape per character here: U+00E9 gives %E9, not the UTF-8 pair %C3%A9.
            byte(static_cast<unsigned>(c));
        } else {
            // The euro sign, U+20AC, has the UTF-8 bytes E2 82 AC and gives %E2%82%AC.
            for (const char b : QString::fromUcs4(&c, 1).toUtf8())
                byte(static_cast<unsigned char>(b));
        }
    }
    return out;
}

TSimpleHTTP::TSimpleHTTP(QString appName, TLogProc logProc) : FAppName(std::move(appName)), FLogProc(std::move(logProc))
{
}

void TSimpleHTTP::Sleep(std::uint32_t milliseconds)
{
    // In slices, so that a closing application is not held by a pause between attempts.
    constexpr std::uint32_t Slice = 50;
    while (milliseconds > 0 && !ThreadDispatch::ApplicationClosing()) {
        // Taking the smaller value keeps the unsigned subtraction from wrapping: 120 ms runs as
        // 50, 50 and 20.
        const std::uint32_t now = std::min(milliseconds, Slice);
        QThread::msleep(now);
        milliseconds -= now;
    }
}

void TSimpleHTTP::Download(const QString& url, const std::function<void(QByteArrayView)>& sink,
                           THTTPAuthorization authorization, const QString& authorizationHeaderValue)
{
    // The test for a positive cycle also prevents a division by zero. The count is read before it
    // is raised, so a cycle of 3 pauses before downloads 1, 4 and 7. Repeated attempts within one
    // download are not counted.
    if (FDownloadRateLimitingDelayCycle > 0 && FDownloadCount % FDownloadRateLimitingDelayCycle == 0)
        Sleep(FDownloadRateLimitingDelayInterval);
    ++FDownloadCount;

    const QString fullUrl = ZuQuorvaneServer::HostWithScheme(QStringLiteral("http"), url);
    const QString shown = RedactSecrets(fullUrl, authorizationHeaderValue);
    THttpGetRequest request;
    request.Url = QUrl(fullUrl);
    request.UserAgent = FAppName;
    if (FTimeOut > 0) {
        request.AnswerTimeoutMs = FTimeOut;
        request.IdleTimeoutMs = FTimeOut;
    }
    // With an empty value the request goes out without the header, whatever kind was asked for,
    // and the https requirement does not apply.
    if (authorization != THTTPAuthorization::haNone && !authorizationHeaderValue.isEmpty()) {
        if (request.Url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
            throw EHTTPBadResponse(QStringLiteral("Credentials are sent over https only (%1)").arg(shown));
        const QString kind = authorization == THTTPAuthorization::haBasic ? QStringLiteral("Basic") : QStringLiteral("Bearer");
        request.Headers.append({"Authorization", (kind + QLatin1Char(' ') + authorizationHeaderValue).toUtf8()});
        request.SameOriginRedirectsOnly = true;
    }

    QString lastError;
    int attempts = 0;
    for (;;) {
        const THttpGetResult result = TZuWinInet::Get(request, sink);
        ++attempts;
        // Ended by the application's closing, before or during the body: the caller's
        // work ends quietly, as after a cancellation, rather than as a failed download.
        const bool whole = result.Outcome == THttpGetResult::TOutcome::Answered && result.Status == 200;
        // An exception from the sink takes precedence over closing, so a real write error is still
        // reported as such.
        if (!whole && !result.SinkException && ThreadDispatch::ApplicationClosing())
            throw ECancelledException();
        // A body that broke off is not tried again: the sink may already have taken some pieces,
        // and a second attempt would append the body after them.
        if (result.Outcome == THttpGetResult::TOutcome::BodyFailed) {
            // Rethrowing keeps the original type, so the EInOutError of a failed stream write
            // reaches the caller unchanged.
            if (result.SinkException)
                std::rethrow_exception(result.SinkException);
            throw EHTTPBadResponse(Fill("Read error (%1): %2", shown, RedactSecrets(result.ErrorText, authorizationHeaderValue)));
        }
        const bool raised = result.Outcome == THttpGetResult::TOutcome::NoAnswer;
        if (!raised && result.Status == 200)
            return;
        if (raised)
            lastError = Fill("Request error (%1): %2", shown, RedactSecrets(result.ErrorText, authorizationHeaderValue));
        // No answer and statuses from 400 up are worth another attempt, except 404. Other statuses
        // that are not 200, such as 204, fail at once.
        const bool retry = raised || (result.Status >= 400 && result.Status != 404);
        // The finished attempt is already counted, so a maximum of 3 gives at most three requests
        // with two pauses, and a maximum of 1 or less still gives one request.
        if (retry && attempts < FDownloadMaxAttempts && !ThreadDispatch::ApplicationClosing()) {
            Sleep(FDownloadRetryInterval);
            continue;
        }
        if (raised)
            throw EHTTPBadResponse(Fill("HTTP StreamGuard error (%1): %2", shown, lastError));
        throw EHTTPBadResponse(Fill("HTTP error (%1): %2", shown, QString::number(result.Status)));
    }
}

void TSimpleHTTP::DownloadToStream(const QString& url, QIODevice& stream, THTTPAuthorization authorization,
                                   const QString& authorizationHeaderValue)
{
    Download(
        url,
        [&](QByteArrayView piece) {
            // A partial write counts as a failure. Pieces written earlier stay in the stream,
            // since nothing here rewinds it.
            if (stream.write(piece.data(), piece.size()) != piece.size())
                throw EInOutError(QStringLiteral("Stream write error (%1): %2")
                                      .arg(RedactSecrets(url, authorizationHeaderValue), stream.errorString()));
        },
        authorization, authorizationHeaderValue);
}

QString TSimpleHTTP::DownloadToString(const QString& url, THTTPAuthorization authorization,
                                      const QString& authorizationHeaderValue)
{
    QByteArray body;
    const qint64 limit = TZuWinInet::InMemoryBodyLimit();
    Download(
        url,
        [&](QByteArrayView piece) {
            // The limit is tested as each piece arrives, so an oversized answer is refused without
            // first being collected whole.
            if (!TZuWinInet::AppendWithin(body, piece, limit))
                throw EHTTPBadResponse(Fill("Answer too large (%1): more than %2 bytes",
                                            RedactSecrets(url, authorizationHeaderValue), QString::number(limit)));
        },
        authorization, authorizationHeaderValue);
    // Decoding waits for the complete body because a multi-byte character may be split between two
    // pieces.
    return QString::fromUtf8(body);
}

bool TSimpleHTTP::DownloadToFile(const QString& url, const QString& localFileName, std::uint64_t minimumValidFileSize,
                                 THTTPAuthorization authorization, const QString& authorizationHeaderValue)
{
    // Opened before the request, so a target that cannot be created fails without any network
    // traffic. Declared outside the try block because the sink and the final commit still need it.
    std::unique_ptr<TAtomicFile> file;
    try {
        file = std::make_unique<TAtomicFile>(localFileName);
    } catch (const Exception& e) {
        throw EInOutError(Fill("FileStream error (%1): %2", localFileName, e.Message()));
    }
    std::uint64_t size = 0;
    Download(
        url,
        [&](QByteArrayView piece) {
            file->Write(piece);
            size += static_cast<std::uint64_t>(piece.size());
        },
        authorization, authorizationHeaderValue);
    // Returning without Commit leaves the target as it was. With a minimum of 100, 99 bytes give
    // false and 100 are committed; a minimum of 0 accepts even an empty body.
    if (size < minimumValidFileSize)
        return false;
    file->Commit();
    return true;
}

bool TSimpleHTTP::DownloadFile(const QString& url, const QString& localFileName, std::uint32_t minimumValidFileSize,
                               THTTPAuthorization authorization, const QString& authorizationHeaderValue)
{
    return DownloadToFile(url, localFileName, minimumValidFileSize, authorization, authorizationHeaderValue);
}

void TSimpleHTTP::ParseDownloadFileNamesFromPageContent(QStringList& fileNames, const QString& webPageContent,
                                                        const QString& pathPrefix, const QString& search,
                                                        bool htmlDirListFormat)
{
    fileNames.clear();
    QString page = webPageContent;
    QString leadIn;
    QChar terminator = QLatin1Char('\n');
    if (htmlDirListFormat) {
        page.replace(QLatin1String("HREF=\""), QLatin1String("href=\""));
        leadIn = QStringLiteral("href=\"") + pathPrefix;
        terminator = QLatin1Char('"');
    }
    // The match is case-sensitive. With pathPrefix "/d/" and search "app", the text
    // href="/d/app1.zip" is found at href, the lead-in is skipped, and the name read up to the
    // quote is "app1.zip". In a plain list the lead-in is empty and pathPrefix plays no part.
    const QString pattern = leadIn + search;
    qsizetype from = 0;
    for (;;) {
        const qsizetype found = page.indexOf(pattern, from);
        if (found < 0)
            break;
        const qsizetype start = found + leadIn.size();
        qsizetype end = page.indexOf(terminator, start);
        // An href without its closing quote is cut off and ends the scan, whereas the last line of
        // a plain list may lack a newline and runs to the end of the page.
        if (end < 0) {
            if (htmlDirListFormat)
                break;
            end = page.size();
        }
        const QString name = page.mid(start, end - start);
        if (name.size() <= search.size())
            break;
        // Trimming also drops the carriage return left when a plain list uses CRLF line ends.
        const QString trimmed = name.trimmed();
        if (!fileNames.contains(trimmed, Qt::CaseInsensitive))
            fileNames.append(trimmed);
        from = end + 1;
    }
}

int TSimpleHTTP::DownloadFilesOnPage(const QString& pageURL, const QString& pathPrefix, const QString& search,
                                     const QString& localFolder, bool decompressFiles, const TCallBack& progress,
                                     const TDownloadFileFilterProc& filterFiles, THTTPAuthorization authorization,
                                     const QString& authorizationHeaderValue, bool htmlDirListFormat)
{
    if (localFolder.trimmed().isEmpty())
        throw EArgumentException(QStringLiteral("Download folder not defined. Check Options"));
    if (!QFileInfo(localFolder).isDir())
        throw EInOutError(QStringLiteral("The specified path was not found: ") + localFolder);

    const QString page = DownloadToString(pageURL, authorization, authorizationHeaderValue);
    QStringList names;
    ParseDownloadFileNamesFromPageContent(names, page, pathPrefix, search, htmlDirListFormat);
    // The filter runs before the count is taken, so progress reports the reduced total.
    if (filterFiles)
        filterFiles(names);

    int downloaded = 0;
    const int count = static_cast<int>(names.size());
    for (int i = 0; i < count; ++i) {
        // Called with a zero-based position, also for names that are then skipped. Stopping keeps
        // the files fetched so far and still returns their number.
        if (progress && !progress(i, count))
            break;
        const QString& name = names[i];
        // A listed name must stay a plain file name inside the folder.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1String("..")))
            continue;
        const QString localPath = IncludeTrailingPathDelimiter(localFolder) + name;
        // Existence alone decides; neither size nor date is compared with the server's file.
        if (QFileInfo::exists(localPath))
            continue;
        // A minimum of 0 can never yield false, so the result needs no check; failures arrive as
        // exceptions and end the whole loop.
        DownloadToFile(pageURL + QLatin1Char('/') + name, localPath, 0, authorization, authorizationHeaderValue);
        if (decompressFiles) {
            bool unzipped = false;
            try {
                unzipped = ZuCompression::UnzipFile(localPath, localFolder);
            } catch (...) {
                // The archive must go on failure too, or the existence test above would skip this
                // name on the next run.
                QFile::remove(localPath);
                throw;
            }
            QFile::remove(localPath);
            if (!unzipped)
                throw EInOutError(QStringLiteral("Cannot unzip %1 into %2").arg(name, localFolder));
        }
        ++downloaded;
    }
    return downloaded;
}

} // namespace qv
