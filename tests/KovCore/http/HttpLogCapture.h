/*
 * Collects log messages in a list that tests can search. The logger and this object share the
 * sink, so messages keep being stored for as long as either exists. Queries work on a copy taken
 * under the lock, so logging threads may go on writing meanwhile.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>

// Makes a capturing logger the default one for the whole test program, at trace level, so tests
// can read every line the lanes write (from any thread).
class HttpLogCapture
{
public:
    HttpLogCapture()
        : m_sink(std::make_shared<Sink>())
    {
        auto logger = std::make_shared<spdlog::logger>("capture", m_sink);
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }

    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(m_sink->linesMutex);
        return m_sink->lines;
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(m_sink->linesMutex);
        m_sink->lines.clear();
    }

    bool contains(const QString &text) const
    {
        for (const QString &line : lines()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

    // Counts matching lines, not occurrences: a line holding the text twice adds one.
    int count(const QString &text) const
    {
        int n = 0;
        for (const QString &line : lines()) {
            if (line.contains(text))
                ++n;
        }
        return n;
    }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex>
    {
        // base_sink's own mutex only covers calls made through the logger. lines() and clear()
        // bypass those, so the list needs this second lock.
        std::mutex linesMutex;
        QStringList lines;

    protected:
        void sink_it_(const spdlog::details::log_msg &msg) override
        {
            // The payload is the bare message, without time or level, and is a view that must be
            // copied before returning.
            const QString line = QString::fromUtf8(msg.payload.data(), static_cast<qsizetype>(msg.payload.size()));
            std::lock_guard<std::mutex> lock(linesMutex);
            lines.append(line);
        }
        void flush_() override {}
    };

    std::shared_ptr<Sink> m_sink;
};
