#include "descriptor_budget.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace common::descriptor_budget {

namespace {

// The process's own: every run counts in it, whichever call it serves.
std::atomic<std::size_t> g_in_flight = 0;
std::atomic<std::size_t> g_runs = 0;

constexpr int kTries = 2000;
constexpr std::chrono::microseconds kPause{500};

}  // namespace

void run_begins() noexcept {
  g_runs.fetch_add(1, std::memory_order_relaxed);
}

void run_ends() noexcept {
  g_runs.fetch_sub(1, std::memory_order_relaxed);
}

std::size_t ceiling() noexcept {
  return platform::spare_descriptors() + g_in_flight.load(std::memory_order_relaxed);
}

bool claim(std::size_t ceiling, std::size_t count) noexcept {
  const std::size_t kept = kWalkerDescriptors * g_runs.load(std::memory_order_relaxed);
  const std::size_t bound = ceiling > kept ? ceiling - kept : 0;
  std::size_t held = g_in_flight.load(std::memory_order_relaxed);
  do {
    if (held + count > bound) return false;
  } while (!g_in_flight.compare_exchange_weak(held, held + count, std::memory_order_relaxed));
  return true;
}

void give_back(std::size_t count) noexcept {
  g_in_flight.fetch_sub(count, std::memory_order_relaxed);
}

bool wait_for_one(platform::ErrorCode error, int& tries) noexcept {
  if (!platform::is_out_of_descriptors(error) || ++tries >= kTries ||
      g_in_flight.load(std::memory_order_relaxed) == 0) {
    return false;
  }
  std::this_thread::sleep_for(kPause);
  return true;
}

}  // namespace common::descriptor_budget
