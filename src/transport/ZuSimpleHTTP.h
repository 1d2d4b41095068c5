#pragma once
// The program's general HTTP GET client: one call downloads one URL into a stream, a
// text, a file, or every new file named on a listing page, with an optional
// Authorization header, a number of attempts with a pause between them, time-outs
// and an optional pause every N downloads. Calls block the calling thread; one object
// serves one thread at a time.
//
// Every failure is an exception naming the URL or the file; a request that the
// application's closing ended raises ECancelledException, as a cancelled task does. Secrets never reach a
// message: the query values of password, token, jsonwebtoken and key, and the
// Authorization value, read "***" there. Credentials go over https only.

#include "Exception.h"

#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace qv {

enum class THTTPAuthorization : std::uint8_t { haNone, haBasic, haBearer };

using TLogProc = std::function<void(const QString&)>;
// May remove names from the list of files found on a page.
using TDownloadFileFilterProc = std::function<void(QStringList&)>;
// Position and Maximum; false asks the caller to stop.
using TCallBack = std::function<bool(int, int)>;

// A download that ended without a usable answer.
class EHTTPBadResponse : public Exception
{
public:
    using Exception::Exception;
};

class TSimpleHTTP
{
public:
    explicit TSimpleHTTP(QString appName, TLogProc logProc = {});
    virtual ~TSimpleHTTP() = default;
    TSimpleHTTP(const TSimpleHTTP&) = delete;
    TSimpleHTTP& operator=(const TSimpleHTTP&) = delete;

    std::int32_t DownloadMaxAttempts() const { return FDownloadMaxAttempts; }
    void SetDownloadMaxAttempts(std::int32_t value) { FDownloadMaxAttempts = value; }
    std::uint32_t DownloadRetryInterval() const { return FDownloadRetryInterval; }
    void SetDownloadRetryInterval(std::uint32_t value) { FDownloadRetryInterval = value; }
    std::int32_t DownloadRateLimitingDelayCycle() const { return FDownloadRateLimitingDelayCycle; }
    void SetDownloadRateLimitingDelayCycle(std::int32_t value) { FDownloadRateLimitingDelayCycle = value; }
    std::uint32_t DownloadRateLimitingDelayInterval() const { return FDownloadRateLimitingDelayInterval; }
    void SetDownloadRateLimitingDelayInterval(std::uint32_t value) { FDownloadRateLimitingDelayInterval = value; }
    // Milliseconds for connecting, answering and each pause in the body; 0 or less:
    // the program's defaults (30 s to connect and answer, 60 s without data).
    std::int32_t TimeOut() const { return FTimeOut; }
    void SetTimeOut(std::int32_t value) { FTimeOut = value; }
    const TLogProc& LogProc() const { return FLogProc; }

    // Appends the body of the answer to stream; raises EHTTPBadResponse on failure.
    void DownloadToStream(const QString& url, QIODevice& stream,
                          THTTPAuthorization authorization = THTTPAuthorization::haNone,
                          const QString& authorizationHeaderValue = {});
    // The body decoded as UTF-8.
    QString DownloadToString(const QString& url, THTTPAuthorization authorization = THTTPAuthorization::haNone,
                             const QString& authorizationHeaderValue = {});
    // Downloads into a temporary file beside the target, which replaces the target only
    // when complete and at least minimumValidFileSize bytes long: false for a shorter
    // body. A failed or short download keeps the earlier file and leaves no other.
    bool DownloadFile(const QString& url, const QString& localFileName, std::uint32_t minimumValidFileSize,
                      THTTPAuthorization authorization = THTTPAuthorization::haNone,
                      const QString& authorizationHeaderValue = {});
    // Downloads each file named on the page that the folder lacks; gives how many.
    int DownloadFilesOnPage(const QString& pageURL, const QString& pathPrefix, const QString& search,
                            const QString& localFolder, bool decompressFiles, const TCallBack& progress,
                            const TDownloadFileFilterProc& filterFiles,
                            THTTPAuthorization authorization = THTTPAuthorization::haNone,
                            const QString& authorizationHeaderValue = {}, bool htmlDirListFormat = true);

    // The file names a listing page names: in an HTML listing each href value that
    // starts with pathPrefix + search, less pathPrefix; in a plain list each line from
    // search on. Each name once, whatever its letter case.
    static void ParseDownloadFileNamesFromPageContent(QStringList& fileNames, const QString& webPageContent,
                                                      const QString& pathPrefix, const QString& search,
                                                      bool htmlDirListFormat);

protected:
    // The pauses between attempts and every N downloads.
    virtual void Sleep(std::uint32_t milliseconds);

private:
    void Download(const QString& url, const std::function<void(QByteArrayView)>& sink,
                  THTTPAuthorization authorization, const QString& authorizationHeaderValue);
    bool DownloadToFile(const QString& url, const QString& localFileName, std::uint64_t minimumValidFileSize,
                        THTTPAuthorization authorization, const QString& authorizationHeaderValue);

    QString FAppName;
    TLogProc FLogProc;
    std::uint32_t FDownloadRetryInterval = 0;
    std::int32_t FDownloadMaxAttempts = 1;
    std::uint32_t FDownloadRateLimitingDelayInterval = 0;
    std::int32_t FDownloadRateLimitingDelayCycle = 0;
    std::int32_t FDownloadCount = 0;
    std::int32_t FTimeOut = 0;
};

// Percent-encoding of everything outside A-Z, a-z, 0-9 and "-._~": characters below
// 256 by their code, others by the bytes of their UTF-8 form, each as "%" and two
// upper-case hexadecimal digits.
QString URLEncode(const QString& text);

// text with the values of the query parameters password, token, jsonwebtoken and key,
// a URL's user password, and every occurrence of secret (when not empty) as "***".
QString RedactSecrets(const QString& text, const QString& secret = {});

} // namespace qv
