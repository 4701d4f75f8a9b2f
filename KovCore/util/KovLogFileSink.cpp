/*
 * Appends formatted log lines to a file and rotates it by size. create opens the file once before
 * it hands the sink out; from then on the logger drives sink_it_ and flush_, which base_sink calls
 * with its mutex held, so the private methods take no lock of their own. Whether m_file is open
 * and how large m_size has grown decide if a line is appended, rotates the file first or waits for
 * a reopen. Failures after creation are thrown as spdlog exceptions, which the logger catches.
 */
#include "KovCore/util/KovLogFileSink.h"

#include "KovCore/util/KovRegularFile.h"

#include <QDir>
#include <QFileInfo>

#include <spdlog/details/os.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr auto kReopenInterval = std::chrono::seconds(1);

class RegularLogFileSink final : public spdlog::sinks::base_sink<std::mutex>
{
public:
    RegularLogFileSink(const QString &path, std::size_t maxBytes, std::size_t maxFiles)
        : m_path(path)
        , m_base(path.toStdString())
        , m_maxBytes(maxBytes)
        , m_maxFiles(maxFiles)
    {}
    ~RegularLogFileSink() override { closeFile(); }

    // Before the sink is handed out: false with the reason when the file cannot be had.
    bool openFirst(QString *error) { return openFile(false, error); }

protected:
    void sink_it_(const spdlog::details::log_msg &msg) override
    {
        // m_file is null after a refused open. The line that triggers a successful retry is itself
        // written.
        if (!m_file && !reopenDue())
            return;
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        std::size_t newSize = m_size + formatted.size();
        // With a limit of 1000, a size of 950 and a line of 80 bytes, 1030 is over, so the file
        // rotates before the line is written.
        if (m_maxBytes > 0 && newSize > m_maxBytes) {
            std::fflush(m_file);
            // Asks the file itself after the flush. An empty file is not rotated, so a line longer
            // than the limit still goes into it.
            if (fileSize() > 0) {
                rotate();
                newSize = formatted.size();
            }
        }
        if (std::fwrite(formatted.data(), 1, formatted.size(), m_file) != formatted.size())
            spdlog::throw_spdlog_ex("Failed writing to file " + m_base, errno);
        m_size = newSize;
    }

    void flush_() override
    {
        if (m_file && std::fflush(m_file) != 0)
            spdlog::throw_spdlog_ex("Failed flush to file " + m_base, errno);
    }

private:
    bool openFile(bool truncate, QString *error)
    {
        // Closing first means that m_file stays null when the open fails, which is what sink_it_
        // tests.
        closeFile();
        const KovRegularFile::Opened opened = KovRegularFile::open(
            m_path, QIODeviceBase::WriteOnly | (truncate ? QIODeviceBase::Truncate : QIODeviceBase::Append));
        if (!opened.ok()) {
            *error = opened.error;
            return false;
        }
        // The stream takes over the descriptor, so fclose later closes both; only when fdopen
        // fails must it be closed by hand. Mode "ab" does not truncate, so that is left to the
        // open above.
        m_file = ::fdopen(opened.fd, "ab");
        if (!m_file) {
            *error = qt_error_string(errno);
            ::close(opened.fd);
            return false;
        }
        // A file opened for appending starts from its present size, so lines of earlier runs count
        // towards the limit.
        m_size = fileSize();
        return true;
    }

    void closeFile()
    {
        if (m_file)
            std::fclose(m_file);
        m_file = nullptr;
    }

    std::size_t fileSize() const
    {
        struct stat st
        {};
        return m_file && ::fstat(::fileno(m_file), &st) == 0 ? std::size_t(st.st_size) : 0;
    }

    // After a refused open: the file is tried again once the interval has passed, and the lines
    // in between are dropped (the console still has them).
    bool reopenDue()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now < m_nextReopen)
            return false;
        // Set before the attempt, so a failed one also waits the full interval.
        m_nextReopen = now + kReopenInterval;
        QString error;
        return openFile(false, &error);
    }

    // Ends in a throw, so nothing after a call to it runs and the line being logged is not
    // written.
    void refuse(const QString &error)
    {
        m_nextReopen = std::chrono::steady_clock::now() + kReopenInterval;
        spdlog::throw_spdlog_ex("log file not opened: " + m_base + ": " + error.toStdString()
                                + "; its lines go to the console only");
    }

    // log.txt -> log.1.txt -> log.2.txt ...; the oldest is replaced. Renames never follow a link,
    // and the file opened afresh afterwards gets the same checks as the first.
    void rotate()
    {
        using Names = spdlog::sinks::rotating_file_sink<std::mutex>;
        closeFile();
        // Goes from the highest number down, so that each name is free before the next file moves
        // to it. With m_maxFiles 2, log.1.txt becomes log.2.txt, then log.txt becomes log.1.txt;
        // with 0 nothing is renamed and the file just starts over.
        for (std::size_t i = m_maxFiles; i > 0; --i) {
            const std::string source = Names::calc_filename(m_base, i - 1);
            if (!spdlog::details::os::path_exists(source))
                continue;
            const std::string target = Names::calc_filename(m_base, i);
            std::remove(target.c_str());
            if (std::rename(source.c_str(), target.c_str()) != 0) {
                // Kept because openFile below can change errno before the message is made.
                const int err = errno;
                // The file is started afresh anyway, so it cannot grow past its limit.
                QString error;
                if (!openFile(true, &error))
                    refuse(error);
                spdlog::throw_spdlog_ex("rotating log file: failed renaming " + source + " to " + target, err);
            }
        }
        QString error;
        if (!openFile(true, &error))
            refuse(error);
    }

    const QString m_path;
    const std::string m_base;
    const std::size_t m_maxBytes;
    const std::size_t m_maxFiles;
    std::FILE *m_file = nullptr;
    std::size_t m_size = 0;
    std::chrono::steady_clock::time_point m_nextReopen{};
};

} // namespace

namespace KovLogFileSink {

std::shared_ptr<spdlog::sinks::sink> create(const QString &path, std::size_t maxBytes, std::size_t maxFiles,
                                            QString *error)
{
    // As the library's sinks do, a missing folder is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto sink = std::make_shared<RegularLogFileSink>(path, maxBytes, maxFiles);
    QString reason;
    // Opened here rather than in the constructor, so that a failure can come back as null with its
    // reason instead of an exception.
    if (!sink->openFirst(&reason)) {
        if (error)
            *error = reason;
        return nullptr;
    }
    return sink;
}

} // namespace KovLogFileSink
