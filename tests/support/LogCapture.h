#pragma once

// Routes the default logger into memory, so a test can read and count the lines a class wrote
// (from any thread).

#include <spdlog/common.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

namespace spdlog {
class logger;
}

class LogCapture
{
public:
    struct Line
    {
        spdlog::level::level_enum level;
        std::string text; // the message alone, without time, logger name or level
    };

    enum class Restore {
        // The logger in place before comes back when the capture goes.
        OnDestruction,
        // The capture stays the default logger for the rest of the program: for libraries whose own
        // threads log at any time, where swapping the default logger back would race with them.
        Never,
    };

    explicit LogCapture(spdlog::level::level_enum level = spdlog::level::trace,
                        Restore restore = Restore::OnDestruction);
    ~LogCapture();

    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<Line> lines() const;
    QStringList texts() const;

    // Texts of the lines that contain the given piece.
    QStringList matching(const QString &piece) const;

    int count(const QString &piece) const;
    int count(const std::string &piece) const { return count(QString::fromStdString(piece)); }
    int count(const char *piece) const { return count(QString::fromUtf8(piece)); }

    // Only lines written at exactly this level.
    int count(const QString &piece, spdlog::level::level_enum level) const;
    int count(const std::string &piece, spdlog::level::level_enum level) const
    {
        return count(QString::fromStdString(piece), level);
    }
    int count(const char *piece, spdlog::level::level_enum level) const
    {
        return count(QString::fromUtf8(piece), level);
    }

    bool contains(const QString &piece) const { return count(piece) > 0; }

    void clear();

private:
    class Sink;

    std::shared_ptr<Sink> m_sink;
    std::shared_ptr<spdlog::logger> m_previous;
    Restore m_restore;
};
