#include "native/songloom/line_queue.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <thread>

#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "kestrune/support/line_server.h"
#include "kestrune/support/request_lines.h"
#include "native/songloom/request_text.h"

namespace kestrune::songloom {

LineQueue::LineQueue(asio::io_context& main, std::size_t maxQueuedBytes)
    : main_(main), maxQueuedBytes_(maxQueuedBytes) {}

LineQueue::~LineQueue() {
  if (reader_.joinable()) reader_.join();
}

void LineQueue::push(QueuedLine line) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    roomFreed_.wait(lock, [&] { return lines_.empty() || queuedBytes_ < maxQueuedBytes_; });
    queuedBytes_ += line.text.size() + 1;
    lines_.push_back(std::move(line));
  }
  wakeConsumer();
}

void LineQueue::close() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    closed_ = true;
  }
  wakeConsumer();
}

// The waiting loop is resumed on the main thread, where it suspended.
void LineQueue::wakeConsumer() {
  asio::post(main_, [this] {
    if (auto resume = std::move(resume_)) {
      resume_ = nullptr;
      resume();
    }
  });
}

asio::awaitable<std::optional<QueuedLine>> LineQueue::next() {
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (!lines_.empty()) {
        QueuedLine line = std::move(lines_.front());
        lines_.pop_front();
        queuedBytes_ -= line.text.size() + 1;
        roomFreed_.notify_one();
        co_return line;
      }
      if (closed_) co_return std::nullopt;
    }
    // A wake posted before this wait begins runs after it: both happen on
    // the main thread, and this check and the wait are one step there.
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [this](auto handler) {
          auto shared = std::make_shared<decltype(handler)>(std::move(handler));
          resume_ = [shared] { (*shared)(); };
        },
        asio::use_awaitable);
  }
}

void LineQueue::startReading(int fd, std::size_t maxRawLineBytes) {
  reader_ = std::thread([this, fd, maxRawLineBytes] {
    LineSplitter splitter(
        LineOptions{true, maxRawLineBytes, nullptr},
        [this](std::string raw) { push(QueuedLine{requestText(raw), false}); },
        [this] { push(QueuedLine{"", true}); });
    char buffer[64 * 1024];
    for (;;) {
      ssize_t n = readSome(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      splitter.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    splitter.finish();
    close();
  });
}

}  // namespace kestrune::songloom
