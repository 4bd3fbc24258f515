#include "e2e/bbs_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace ovend::e2e {

std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

std::vector<std::string> SplitCrLf(std::string_view bytes) {
  std::vector<std::string> out;
  while (!bytes.empty()) {
    size_t end = bytes.find("\r\n");
    if (end == std::string_view::npos) {
      out.emplace_back(bytes);
      break;
    }
    out.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 2);
  }
  return out;
}

std::vector<std::string> WithoutNode(std::vector<std::string> lines) {
  for (std::string& l : lines) {
    if (!l.starts_with('[')) continue;
    const size_t close = l.find("] ");
    if (close != std::string::npos) l.erase(0, close + 2);
  }
  return lines;
}

std::vector<std::string> LogLines(const TempDir& bbs) { return WithoutNode(SplitCrLf(bbs.Read("OVEND.LOG"))); }

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "ovend-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

DoorForNobody::DoorForNobody() : path_(OVEND_BINARY) {
  if (::geteuid() != 0) return;
  scratch_.emplace();
  fs::permissions(scratch_->Path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
  const fs::path copy = scratch_->PathOf("ovend");
  std::error_code linked;
  fs::create_hard_link(OVEND_PROGRAM, copy, linked);
  if (linked) fs::copy_file(OVEND_PROGRAM, copy);
  path_ = copy.string();
  // A cross build starts the program through its emulator.
  if (const std::string emulator = OVEND_EMULATOR; !emulator.empty()) {
    path_ = scratch_->PathOf("ovend-emulated");
    scratch_->Write("ovend-emulated",
                    "#!/bin/sh\nexec " + emulator + " '" + copy.string() + "' \"$@\"\n");
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  }
}

void TempDir::Write(std::string_view rel, std::string_view bytes) const {
  fs::path p = PathOf(rel);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string TempDir::Read(std::string_view rel) const {
  std::ifstream in(PathOf(rel), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::Exists(std::string_view rel) const { return fs::exists(PathOf(rel)); }

void TempDir::Remove(std::string_view rel) const { fs::remove(PathOf(rel)); }

std::vector<std::string> TempDir::Files() const {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(path_)) {
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), path_).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> TribbsLines(const Caller& caller, int node) {
  return {std::to_string(caller.record),
          caller.name,
          "TRUSTNO1",
          std::to_string(caller.level),
          "N",
          "Y",
          std::to_string(caller.minutes),
          caller.phone,
          "Ombral Point, OR",
          "04/12/71",
          std::to_string(node),
          std::to_string(node),
          "38400",
          "115200",
          "0",
          "Y",
          "Ombral Point BBS",
          "Ray Morland"};
}

std::string ConfigText(const ConfigItems& c) {
  std::vector<std::string> lines{c.dropFile,  "Ombral Point BBS", "Ray",      "Morland",
                                 c.bulletin,  c.level10,          c.level25,  c.months10,
                                 c.months25,  c.bonus10,          c.bonus25,  c.userDir,
                                 c.homeDir,   std::to_string(c.titles.size())};
  for (const auto& [title, base] : c.titles) {
    lines.push_back(title);
    lines.push_back(base);
  }
  lines.push_back(c.phone10);
  lines.push_back(c.phone25);
  lines.push_back(c.credit);
  return CrLf(lines);
}

std::string UsersDat(const std::vector<std::string>& expiries) {
  std::string out(expiries.size() * kUserRecordSize, '\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>((i * 7 + 13) % 251);
  for (size_t r = 0; r < expiries.size(); ++r) {
    out.replace(r * kUserRecordSize + kExpiryOffset, 8, (expiries[r] + "        ").substr(0, 8));
  }
  return out;
}

std::string WithExpiry(std::string users, int record, std::string_view date) {
  users.replace(static_cast<size_t>(record - 1) * kUserRecordSize + kExpiryOffset, 8, date);
  return users;
}

namespace {

std::tm LocalNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::string Two(int v) {
  std::string s = std::to_string(v % 100);
  return s.size() < 2 ? "0" + s : s;
}

}  // namespace

std::string TodayDashed() {
  std::tm tm = LocalNow();
  return Two(tm.tm_mon + 1) + "-" + Two(tm.tm_mday) + "-" + std::to_string(tm.tm_year + 1900);
}

std::string TodayPlusMonths(int months) {
  std::tm tm = LocalNow();
  int year = tm.tm_year + 1900;
  int month = tm.tm_mon + 1 + months;
  while (month > 12) {
    month -= 12;
    ++year;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  int day = tm.tm_mday > last ? last : tm.tm_mday;
  return Two(month) + "/" + Two(day) + "/" + Two(year);
}

int MinuteOfDay() {
  std::tm tm = LocalNow();
  return tm.tm_hour * 60 + tm.tm_min;
}

}  // namespace ovend::e2e
