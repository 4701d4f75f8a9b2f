// The download side of the lane worker: temporary ".Dpf" file, resume by Range, image decoding.
#include "KovCore/http/KovHttpWorker.h"

#include "KovCore/http/KovHttpReply.h"
#include "KovCore/util/KovLogText.h"
#include "KovCore/util/KovRegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// For log lines: what it carries may come from outside.
std::string text(const QString &s)
{
    return KovLogText::escaped(s);
}

bool writesToFile(const KovHttpRequest &request)
{
    const KovHttpImageCacheFlags flags = request.imageCacheFlags();
    return flags == KovHttpImageCacheFlags() || flags.testFlag(KovHttpImageCacheFlag::CacheToFile);
}

// First byte position of a Content-Range answer ("bytes 400-999/1000"); -1 when absent or malformed.
qint64 contentRangeStart(const QByteArray &value)
{
    const QByteArray v = value.trimmed();
    if (!v.startsWith("bytes "))
        return -1;
    const qsizetype dash = v.indexOf('-');
    if (dash < 0)
        return -1;
    bool ok = false;
    const qint64 start = v.mid(6, dash - 6).trimmed().toLongLong(&ok);
    return ok ? start : -1;
}

// Writes all of bytes through the file's buffer to the disk. A device that takes part of the bytes
// and refuses the rest (a full disk) returns a short count without a reason; asking again for the
// rest gives it, and so does a flush that fails. The count written, and the reason when short.
qint64 writeAllFlushed(QFile &file, const QByteArray &bytes, QString *error)
{
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += n;
    }
    if (written < bytes.size() || !file.flush())
        *error = file.errorString();
    return written;
}

void removeRangeHeader(KovHttpRequest &request)
{
    QMap<QString, QString> headers = request.headers();
    if (headers.remove(QStringLiteral("Range")) > 0)
        request.setHeaders(headers);
}

} // namespace

std::shared_ptr<QFile> KovHttpWorker::createDownloadFile(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (!trimmed.isEmpty()) {
        const QDir dir = QFileInfo(trimmed).absoluteDir();
        if (!dir.exists())
            QDir().mkpath(dir.absolutePath());
    }
    return std::make_shared<QFile>(path);
}

void KovHttpWorker::prepareResume(const std::shared_ptr<KovHttpRequest> &request)
{
    const QFileInfo partial(request->downloadTempFilePath());
    if (partial.exists() && partial.size() > 0) {
        request->setHeader(QStringLiteral("Range"), QStringLiteral("bytes=%1-").arg(partial.size()));
        request->setDownloadedFileSize(partial.size());
        return;
    }
    // A Range left over from an attempt whose partial file was dropped would ask for bytes that
    // no longer have anything to follow.
    removeRangeHeader(*request);
    request->setDownloadedFileSize(0);
}

bool KovHttpWorker::keepsBodyInMemory(const Attempt &attempt)
{
    const KovHttpRequest &request = *attempt.request;
    if (request.operPurpose() != KovHttpOperPurpose::DownloadFile || !writesToFile(request))
        return true;
    return attempt.mode == WriteMode::Skip;
}

KovHttpWorker::WriteMode KovHttpWorker::decideWriteMode(const Attempt &attempt)
{
    QNetworkReply *netReply = attempt.netReply;
    const std::shared_ptr<KovHttpRequest> &request = attempt.request;
    const int status = netReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200 && status != 206)
        return WriteMode::Skip;
    const bool rangeSent = request->breakpointTransEnabled() && request->downloadedFileSize() > 0;
    if (status == 206) {
        const qint64 start = contentRangeStart(netReply->rawHeader("Content-Range"));
        if (rangeSent && start == request->downloadedFileSize())
            return WriteMode::Append;
        spdlog::warn("<Http> <File> partial answer does not continue the local file, expected start:{}, "
                     "content-range:{}, reqId:{}",
                     rangeSent ? request->downloadedFileSize() : 0,
                     KovLogText::escaped(netReply->rawHeader("Content-Range")), request->id());
        return WriteMode::Mismatch;
    }
    if (rangeSent) {
        spdlog::info("<Http> <File> server sent the whole file instead of the range, restarting {}, reqId:{}",
                     text(request->downloadFilePath()), request->id());
        request->setDownloadedFileSize(0);
    }
    return WriteMode::Truncate;
}

bool KovHttpWorker::openDownloadFile(Attempt &attempt, QString *error)
{
    if (attempt.file->isOpen())
        return true;
    const QIODevice::OpenMode mode =
        QIODevice::WriteOnly | (attempt.mode == WriteMode::Append ? QIODevice::Append : QIODevice::Truncate);
    // Only the download's own file: a FIFO planted at its name would hold this lane's thread in
    // the first write, and a link would carry the bytes elsewhere.
    const KovRegularFile::Opened opened = KovRegularFile::open(attempt.file->fileName(), mode);
    if (!opened.ok()) {
        *error = opened.error;
        return false;
    }
    if (!attempt.file->open(opened.fd, mode, QFileDevice::AutoCloseHandle)) {
        *error = attempt.file->errorString();
        ::close(opened.fd);
        return false;
    }
    attempt.startSize = attempt.file->size();
    return true;
}

void KovHttpWorker::handleReplyMetaDataChanged(QNetworkReply *netReply)
{
    const auto it = m_attempts.find(netReply);
    if (it == m_attempts.end())
        return;
    Attempt &attempt = it.value();
    // A body kept in memory starts over with the answer, as a file does below.
    attempt.body.clear();
    // Qt resends a request on its own when the connection closes in the middle of an answer, and
    // the new answer arrives on the same reply: what the first one wrote goes, and the new one is
    // judged afresh, so two answers are never joined in one file.
    if (!attempt.file || !attempt.file->isOpen())
        return;
    const std::shared_ptr<KovHttpRequest> &request = attempt.request;
    spdlog::info("<Http> <File> answer restarted on the same request, dropping its {} bytes, reqId:{}",
                 attempt.file->size() - attempt.startSize, request->id());
    attempt.file->close();
    QFile::resize(attempt.file->fileName(), attempt.startSize);
    attempt.mode = WriteMode::Undecided;
    if (attempt.reply)
        attempt.reply->setDownloadedFileSize(attempt.startSize);
    if (request->breakpointTransEnabled() && attempt.startSize > 0)
        request->setHeader(QStringLiteral("Range"), QStringLiteral("bytes=%1-").arg(attempt.startSize));
}

void KovHttpWorker::abortAttempt(Attempt &attempt)
{
    // Marked first: the abort finishes the reply at once, and the finish decides by this mark that
    // the partial file cannot be trusted.
    attempt.reply->setCanceled(true);
    handleReqCanceledNotify(attempt.request);
}

void KovHttpWorker::handleReplyReadyRead()
{
    auto *netReply = qobject_cast<QNetworkReply *>(sender());
    if (!netReply) {
        spdlog::error("net reply is null when reply ready read");
        return;
    }
    const auto it = m_attempts.find(netReply);
    if (it == m_attempts.end())
        return;
    // Whatever below aborts the reply finishes it at once and drops this record: it returns then.
    Attempt &attempt = it.value();
    const std::shared_ptr<KovHttpRequest> request = attempt.request;
    const bool toFile = request->operPurpose() == KovHttpOperPurpose::DownloadFile && writesToFile(*request);

    // Decided before the reply exists: a restart after an ignored Range counts from zero.
    if (toFile && attempt.mode == WriteMode::Undecided)
        attempt.mode = decideWriteMode(attempt);
    if (keepsBodyInMemory(attempt) && !takeArrivedBody(attempt))
        return;

    const std::shared_ptr<KovHttpReply> reply = replyOf(attempt);
    collectReplyInfo(netReply, reply);
    if (!toFile)
        return;

    if (attempt.mode == WriteMode::Skip)
        return; // an error page stays in the reply and never reaches the file
    if (attempt.mode == WriteMode::Mismatch) {
        abortAttempt(attempt);
        return;
    }

    if (!attempt.file)
        attempt.file = createDownloadFile(request->downloadTempFilePath());
    QString openError;
    if (!openDownloadFile(attempt, &openError)) {
        spdlog::error("write file data error, local file({}) can not open: {}", text(request->downloadFilePath()),
                      text(openError));
        // Bytes with nowhere to go are never read, so the reply would only wait for its time-out,
        // and a retry would meet the same file.
        attempt.refusedCode = KovHttpLibCode::FileError;
        netReply->abort();
        return;
    }

    const QByteArray bytes = netReply->readAll();
    QString writeError;
    const qint64 written = writeAllFlushed(*attempt.file, bytes, &writeError);
    if (written > 0)
        reply->setDownloadedFileSize(reply->downloadedFileSize() + written);
    const qint64 fileSize = attempt.file->size();
    if (writeError.isEmpty()) {
        if (request->breakpointTransEnabled())
            request->setHeader(QStringLiteral("Range"), QStringLiteral("bytes=%1-").arg(fileSize));
    } else {
        spdlog::warn("<Http> write data to file({}) error: {}", text(request->downloadFilePath()), text(writeError));
        abortAttempt(attempt);
        return;
    }
    if (reply->contentLength() > 0 && reply->contentLength() < fileSize) {
        spdlog::debug("<Http> <File>, verify contentLength failed, abort request doActive, contentLength:{}, "
                      "currentFileSize:{}, reqId:{}",
                      reply->contentLength(), fileSize, request->id());
        abortAttempt(attempt);
        return;
    }
}

void KovHttpWorker::handleReplyDownloadProgress(QNetworkReply *netReply, qint64 bytesReceived, qint64 bytesTotal)
{
    if (!netReply)
        return;
    const auto it = m_attempts.constFind(netReply);
    if (it == m_attempts.cend())
        return;
    const std::shared_ptr<KovHttpRequest> &request = it->request;
    const KovHttpDownloadFileProgressCbFunc progress = request->downloadFileProgressCbFunc();
    // A hop's own answer says nothing of the file.
    if (!progress || answersWithHop(netReply))
        return;
    if (request->operPurpose() == KovHttpOperPurpose::DownloadFile && request->breakpointTransEnabled()) {
        // The whole file counts, the bytes of earlier attempts included; until the reply knows the
        // whole size there is nothing true to report.
        const std::shared_ptr<KovHttpReply> &reply = it->reply;
        if (reply && reply->contentLength() > 0)
            progress(reply->downloadedFileSize(), reply->contentLength());
        return;
    }
    progress(bytesReceived, bytesTotal);
}

void KovHttpWorker::dropRetriedAttemptFile(Attempt &attempt)
{
    if (attempt.file)
        attempt.file->close();
    // A resumable download keeps its bytes for the next attempt, unless this attempt was dropped for
    // a file problem or the server refused the range (416): then the next attempt starts over.
    const KovHttpRequest &request = *attempt.request;
    const bool keep =
        request.breakpointTransEnabled() && !(attempt.reply && attempt.reply->canceled()) && attempt.statusCode != 416;
    if (!keep)
        QFile::remove(request.downloadTempFilePath());
}

KovHttpWorker::DownloadResult KovHttpWorker::completeDownload(Attempt &attempt)
{
    const std::shared_ptr<KovHttpRequest> &request = attempt.request;
    const std::shared_ptr<KovHttpReply> &reply = attempt.reply;
    const QByteArray &body = attempt.body;
    const QString tempPath = request->downloadTempFilePath();
    const QString targetPath = request->downloadFilePath();
    const KovHttpImageCacheFlags flags = request->imageCacheFlags();
    const bool success = attempt.libCode == 0 && (attempt.statusCode == 200 || attempt.statusCode == 206);
    DownloadResult result;
    bool renamed = false;

    if (writesToFile(*request)) {
        if (!success) {
            if (attempt.file)
                attempt.file->close();
            const bool discard = !request->breakpointTransEnabled()
                                 || (request->canceled() && request->discardLocalCacheWhenCanceled())
                                 || reply->canceled() || attempt.statusCode == 416;
            if (discard)
                QFile::remove(tempPath);
        } else {
            if (attempt.mode == WriteMode::Undecided)
                attempt.mode = decideWriteMode(attempt);
            if (attempt.mode == WriteMode::Mismatch) {
                result.hasFileWritingErr = true;
            } else if (!body.isEmpty()) {
                if (!attempt.file)
                    attempt.file = createDownloadFile(tempPath);
                QString openError;
                if (!openDownloadFile(attempt, &openError)) {
                    result.hasFileWritingErr = true;
                    spdlog::error("write file data error when reply finished, local file({}) can not open: {}",
                                  text(targetPath), text(openError));
                } else {
                    QString writeError;
                    const qint64 written = writeAllFlushed(*attempt.file, body, &writeError);
                    if (written > 0)
                        reply->setDownloadedFileSize(reply->downloadedFileSize() + written);
                    if (!writeError.isEmpty()) {
                        spdlog::warn("<Http> <File> finished to write data to file({}) error: {}", text(targetPath),
                                     text(writeError));
                        result.hasFileWritingErr = true;
                    }
                }
            }

            if (attempt.file && !result.hasFileWritingErr) {
                attempt.file->close();
                const qint64 fileSize = QFileInfo(tempPath).size();
                if (reply->contentLength() > 0 && reply->contentLength() != fileSize) {
                    spdlog::warn("<Http> <File> writen file size:{} not equal to content-length:{}, filename:{}",
                                 fileSize, reply->contentLength(), text(tempPath));
                    result.hasFileWritingErr = true;
                } else if (std::rename(QFile::encodeName(tempPath).constData(),
                                       QFile::encodeName(targetPath).constData())
                           == 0) {
                    // rename(2) swaps the target in one step: a reader sees the old file or the new
                    // one, never a missing or half-written one.
                    renamed = true;
                } else {
                    const int err = errno;
                    result.hasFileWritingErr = true;
                    spdlog::warn("<Http> <File> rename file from {} to {} failed : {}", text(tempPath),
                                 text(targetPath), std::strerror(err));
                }
            }
            if (attempt.file)
                attempt.file->close();
            // Whatever could not become the target is not worth resuming either.
            if (!renamed)
                QFile::remove(tempPath);
        }
    }

    if (flags == KovHttpImageCacheFlags(KovHttpImageCacheFlag::CacheInMemory)) {
        result.image = std::make_shared<QImage>(QImage::fromData(body));
    } else if (flags.testFlag(KovHttpImageCacheFlag::CacheInMemory)
               && flags.testFlag(KovHttpImageCacheFlag::CacheToFile)) {
        if (renamed)
            result.image = std::make_shared<QImage>(targetPath);
        else
            spdlog::warn("<Http> <File> can not convert image from file, file is null");
    }
    return result;
}
