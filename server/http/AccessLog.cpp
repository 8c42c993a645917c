/*
 * Turns each answered request into one line of text and gathers the lines in a string that a
 * background thread writes out. record() appends while holding m_mutex; flush() swaps the string
 * out under that mutex, releases it and then writes, so a slow output does not hold up record().
 * Where both locks are needed, m_write_mutex is taken before m_mutex.
 */
#include "AccessLog.h"

#include <ctime>

namespace vantress::sync {

namespace {
    constexpr size_t FLUSH_BYTES = 64 * 1024;
}

std::string escape_for_log(std::string_view text)
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte > 0x20 && byte < 0x7f && byte != '"' && byte != '\\') {
            out.push_back(character);
        } else {
            out += "\\x";
            // The high four bits come first, so a line feed (0x0a) becomes \x0a. A space fails the
            // test above too and becomes \x20, which keeps the fields of a line separable.
            out.push_back(HEX[byte >> 4]);
            out.push_back(HEX[byte & 15]);
        }
    }
    return out;
}

AccessLog::AccessLog(std::FILE* output, std::chrono::milliseconds flush_interval)
    : m_output(output)
    , m_flush_interval(flush_interval)
{
    m_flusher = std::thread([this] {
        while (true) {
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait_for(lock, m_flush_interval,
                    [this] { return m_stopping || m_buffer.size() >= FLUSH_BYTES; });
                if (m_stopping)
                    return;
            }
            flush();
        }
    });
}

AccessLog::~AccessLog()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // Joining before the last flush() matters: the thread leaves without writing once m_stopping
    // is set, so what remains in the buffer is written here.
    m_flusher.join();
    flush();
}

void AccessLog::record(std::string_view client, std::string_view method, std::string_view target,
    int status, size_t body_bytes)
{
    const std::time_t now = std::time(nullptr);
    std::tm parts {};
    gmtime_r(&now, &parts);
    char time_text[32];
    std::strftime(time_text, sizeof time_text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    const std::string line = std::string(time_text) + ' ' + escape_for_log(client) + " \""
        + escape_for_log(method) + ' ' + escape_for_log(target.substr(0, target.find('?'))) + "\" "
        + std::to_string(status) + ' ' + std::to_string(body_bytes) + '\n';
    std::lock_guard lock(m_mutex);
    m_buffer += line;
    if (m_buffer.size() >= FLUSH_BYTES)
        m_wake.notify_one();
}

void AccessLog::flush()
{
    // One writer at a time, so lines leave in the order they were recorded.
    std::lock_guard writing(m_write_mutex);
    std::string pending;
    {
        std::lock_guard lock(m_mutex);
        pending.swap(m_buffer);
    }
    if (pending.empty())
        return;
    std::fwrite(pending.data(), 1, pending.size(), m_output);
    std::fflush(m_output);
}

} // namespace vantress::sync
