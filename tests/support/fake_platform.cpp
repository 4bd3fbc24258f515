#include "support/fake_platform.h"

#include "platform/error.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace lintel::testing {
namespace {

// One unit of DelayUnits: 18 ticks of 1/18.2 s.
constexpr double kUnitMs = 18.0 / 18.2 * 1000.0;

}  // namespace

std::string Key(uint8_t scanCode) { return std::string(1, '\0') + static_cast<char>(scanCode); }

FakePlatform::FakePlatform() {
  // A folder of its own in the system's temporary folder, with "/" between
  // the names on every system.
  std::random_device random;
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  for (int tries = 0; dir_.empty(); ++tries) {
    if (tries == 100) throw std::runtime_error("no scratch folder in " + temp.generic_string());
    const std::filesystem::path dir = temp / ("ovend-test-" + std::to_string(random()));
    std::error_code ec;
    if (std::filesystem::create_directory(dir, ec)) dir_ = dir.generic_string();
  }
  SetTime(1994, 1, 31, 9, 5, 7);
}

FakePlatform::~FakePlatform() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void FakePlatform::SetTime(int year, int month, int day, int hour, int minute, int second) {
  using namespace std::chrono;
  sys_days d = year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
  baseSeconds_ = d.time_since_epoch().count() * 86400LL + hour * 3600 + minute * 60 + second -
                 nowMs_ / 1000;
  // Keep the sub-second part of the virtual clock where it is.
}

DateTime FakePlatform::Now() {
  using namespace std::chrono;
  int64_t total = baseSeconds_ + nowMs_ / 1000;
  int64_t days = total >= 0 ? total / 86400 : (total - 86399) / 86400;
  int64_t secs = total - days * 86400;
  year_month_day ymd{sys_days{std::chrono::days{days}}};
  DateTime t;
  t.year = static_cast<int>(ymd.year());
  t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  t.hour = static_cast<int>(secs / 3600);
  t.minute = static_cast<int>(secs % 3600 / 60);
  t.second = static_cast<int>(secs % 60);
  return t;
}

void FakePlatform::CallerTypes(double at, std::string_view bytes) {
  caller_.push_back({Ms(at), std::string(bytes)});
}

void FakePlatform::SysopTypes(double at, std::string_view keys) {
  for (char c : keys) keys_.push_back({Ms(at), std::string(1, c)});
}

void FakePlatform::SysopKey(double at, std::string key) { keys_.push_back({Ms(at), std::move(key)}); }

void FakePlatform::DropCarrierAt(double at) { carrierDropMs_ = Ms(at); }

void FakePlatform::DropCarrierAfterBytes(size_t count) {
  carrierBytesLeft_ = static_cast<int64_t>(count);
}

void FakePlatform::CallerStopsReadingAfterBytes(size_t count) {
  readingBytesLeft_ = static_cast<int64_t>(count);
}

std::string FakePlatform::TakeSent() {
  std::string out;
  out.swap(sent);
  return out;
}

std::string FakePlatform::PathOf(std::string_view name) const { return dir_ + "/" + std::string(name); }

void FakePlatform::WriteFile(std::string_view name, std::string_view bytes) {
  std::filesystem::path p = PathOf(name);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string FakePlatform::ReadFile(std::string_view name) const {
  std::ifstream in(PathOf(name), std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool FakePlatform::Exists(std::string_view name) const {
  return std::filesystem::exists(PathOf(name));
}

std::string FakePlatform::Env(std::string_view name) {
  auto it = env_.find(name);
  return it == env_.end() ? std::string() : it->second;
}

DosVersion FakePlatform::GetDosVersion() { return {.major = dosMajor_, .minor = dosMinor_}; }

bool FakePlatform::InputDue() const {
  return (portOpen && !caller_.empty() && caller_.front().atMs <= nowMs_) ||
         (!keys_.empty() && keys_.front().atMs <= nowMs_);
}

int64_t FakePlatform::NextEventMs() const {
  int64_t next = INT64_MAX;
  if (portOpen && !caller_.empty()) next = std::min(next, caller_.front().atMs);
  if (!keys_.empty()) next = std::min(next, keys_.front().atMs);
  // A hang-up wakes a waiting door, as it does a poll on the line.
  if (portOpen && carrierDropMs_ > nowMs_) next = std::min(next, carrierDropMs_);
  return next;
}

void FakePlatform::AdvanceTo(int64_t ms) {
  if (ms > nowMs_) nowMs_ = ms;
  if (nowMs_ > kMaxVirtualMs)
    throw std::runtime_error("virtual clock ran past three days: the door never stops waiting");
}

void FakePlatform::Wait(int32_t seconds) {
  if (InputDue()) return;
  // The seconds-th whole second of the clock from now.
  int64_t wallMs = baseSeconds_ * 1000 + nowMs_;
  int64_t nextSecond = nowMs_ + (1000 - ((wallMs % 1000) + 1000) % 1000) +
                       1000 * static_cast<int64_t>(std::max(seconds, 1) - 1);
  AdvanceTo(std::min(nextSecond, NextEventMs()));
}

void FakePlatform::Pause(int milliseconds) {
  if (milliseconds > 0) AdvanceTo(nowMs_ + milliseconds);
}

void FakePlatform::DelayUnits(int n, bool keyEnds) {
  if (n <= 0) return;
  int64_t end = nowMs_ + static_cast<int64_t>(n * kUnitMs + 0.5);
  if (keyEnds && !keys_.empty()) {
    int64_t key = std::max(keys_.front().atMs, nowMs_);
    if (key < end) end = key;
  }
  AdvanceTo(end);
}

int16_t FakePlatform::ComOpen(const ComOpenOptions& o) {
  ++comOpens;
  lastComOpen = o;
  if (comOpenFails != 0) throw DoorError(comOpenFails, 0, "the port cannot be opened");
  portOpen = !o.fossil || fossilPresent_;
  return o.fossil && fossilPresent_ ? kFossilPresent : 0;
}

int16_t FakePlatform::ComOpenHandle(int32_t handle) {
  ++comOpens;
  lastHandle = handle;
  if (comOpenFails != 0) throw DoorError(comOpenFails, 0, "the connection cannot be opened");
  portOpen = fossilPresent_;
  return fossilPresent_ ? kFossilPresent : 0;
}

void FakePlatform::ComClose() {
  if (!portOpen) return;
  ++comCloses;
  portOpen = false;
}

void FakePlatform::ComPurgeInput() {
  while (!caller_.empty() && caller_.front().atMs <= nowMs_) caller_.pop_front();
}

int FakePlatform::ComReadChar() {
  if (!portOpen || CarrierDown()) return 0;
  while (!caller_.empty() && caller_.front().atMs <= nowMs_) {
    Timed& t = caller_.front();
    if (t.bytes.empty()) {
      caller_.pop_front();
      continue;
    }
    auto ch = static_cast<uint8_t>(t.bytes.front());
    t.bytes.erase(0, 1);
    if (t.bytes.empty()) caller_.pop_front();
    return ch;
  }
  return 0;
}

bool FakePlatform::CarrierDown() const {
  return lineDropped_ || (carrierDropMs_ >= 0 && nowMs_ >= carrierDropMs_);
}

void FakePlatform::ComSendString(std::string_view bytes) {
  if (!portOpen) return;
  if (CarrierDown()) {
    carrierEvent_ = true;
    return;
  }
  if (carrierBytesLeft_ >= 0 && static_cast<int64_t>(bytes.size()) >= carrierBytesLeft_) {
    sent.append(bytes.substr(0, static_cast<size_t>(carrierBytesLeft_)));
    carrierBytesLeft_ = -1;
    lineDropped_ = true;
    carrierEvent_ = true;
    return;
  }
  if (readingBytesLeft_ >= 0 && static_cast<int64_t>(bytes.size()) > readingBytesLeft_) {
    sent.append(bytes.substr(0, static_cast<size_t>(readingBytesLeft_)));
    readingBytesLeft_ = 0;
    if (stallLimitSeconds <= 0)
      throw std::logic_error("the caller takes no more bytes and the send would wait for ever");
    AdvanceTo(nowMs_ + int64_t{stallLimitSeconds} * 1000);
    lineDropped_ = true;
    carrierEvent_ = true;
    return;
  }
  if (readingBytesLeft_ >= 0) readingBytesLeft_ -= static_cast<int64_t>(bytes.size());
  if (carrierBytesLeft_ >= 0) carrierBytesLeft_ -= static_cast<int64_t>(bytes.size());
  sent.append(bytes);
}

bool FakePlatform::ComCarrierLost() { return portOpen && CarrierDown(); }

std::string FakePlatform::ReadLocalKey() {
  if (keys_.empty() || keys_.front().atMs > nowMs_) return {};
  std::string key = std::move(keys_.front().bytes);
  keys_.pop_front();
  return key;
}

void FakePlatform::FlushKeyboard() {
  while (!keys_.empty() && keys_.front().atMs <= nowMs_) keys_.pop_front();
}

bool FakePlatform::RunShell() {
  ++shellRuns;
  return shell();
}

ProgramOutcome FakePlatform::RunProgram(const ProgramRun& run) {
  programRuns.push_back(run);
  return program(run);
}

bool FakePlatform::RandomBytes(unsigned char* bytes, size_t length) {
  if (length == 4 && !randomNumbers.empty()) {
    const uint32_t n = randomNumbers.front();
    randomNumbers.pop_front();
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(n >> (24 - 8 * i));
    return true;
  }
  // splitmix64: reproducible in a test, spread over every byte value.
  for (size_t i = 0; i < length; ++i) {
    uint64_t z = (randomSeed += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    bytes[i] = static_cast<unsigned char>(z ^ (z >> 31));
  }
  return true;
}

}  // namespace lintel::testing
