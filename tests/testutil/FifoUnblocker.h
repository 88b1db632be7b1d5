#pragma once

// Guards a test against code that opens a FIFO for reading and so waits for a
// writer forever: after a grace period a helper thread opens the FIFO for writing
// and closes it again, which ends the wait with end of file. fired() then tells the
// test that the code under test was stuck.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace testutil {

class FifoUnblocker
{
public:
    explicit FifoUnblocker(const QString &fifo, std::chrono::milliseconds grace = std::chrono::seconds(5))
        : m_fifo(QFile::encodeName(fifo)), m_thread([this, grace] { run(grace); })
    {
    }
    ~FifoUnblocker()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    FifoUnblocker(const FifoUnblocker &) = delete;
    FifoUnblocker &operator=(const FifoUnblocker &) = delete;

    bool fired() const { return m_fired; }

private:
    void run(std::chrono::milliseconds grace)
    {
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, grace, [this] { return m_done; }))
            return;
        // Someone still waits on the FIFO: open it for writing until a reader is there.
        while (!m_done) {
            const int fd = ::open(m_fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                m_fired = true;
            }
            m_wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_done; });
        }
    }

    QByteArray m_fifo;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::atomic<bool> m_fired = false;
    std::thread m_thread;
};

} // namespace testutil
