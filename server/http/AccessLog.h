#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace vantress::sync {

// One line per request (time, client, method, path without query, status, body size; never a
// header, query or body), collected in memory and written out at most once a second or when
// 64 KiB have gathered, so that answering a request costs no write to the log.
class AccessLog {
public:
    explicit AccessLog(std::FILE* output = stderr,
        std::chrono::milliseconds flush_interval = std::chrono::milliseconds(1000));
    ~AccessLog(); // writes out what is left
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;

    void record(std::string_view client, std::string_view method, std::string_view target,
        int status, size_t body_bytes);
    void flush();

private:
    std::FILE* m_output;
    std::chrono::milliseconds m_flush_interval;
    std::mutex m_write_mutex;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_buffer;
    bool m_stopping = false;
    std::thread m_flusher;
};

// `text` with every byte that is not printable ASCII, and the quote and backslash, written as
// \xHH: a request can put nothing into the log that a terminal would act on.
std::string escape_for_log(std::string_view text);

} // namespace vantress::sync
