// The door's entry sequence and its configuration items.
#include <cmath>
#include <limits>

#include "app/ovend.h"
#include "dropfile/text_format.h"

namespace ovend {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Required(ItemReader& items) {
  auto item = items.Next();
  if (!item)
    throw lintel::DoorError(lintel::err::kInputPastEnd, loc::kConfig,
                            "the configuration file ends before all items are read");
  return *item;
}

}  // namespace

const CodeKind kCode10{
    .value = 10,
    .menuKey = "4",
    .activeList = "ACT10.SID",
    .usedList = "USED10.TXT",
    .importFile = "GENSID.10",
    .level = &SubscriptionConfig::level10,
    .months = &SubscriptionConfig::months10,
    .bonus = &SubscriptionConfig::bonusMinutes10,
    .codePrompt = "ENTER A VALID $10.00 CODE:",
    .invalidMarks = "!!!",
    .offersKeys = true,
};

const CodeKind kCode25{
    .value = 25,
    .menuKey = "5",
    .activeList = "ACT25.SID",
    .usedList = "USED25.TXT",
    .importFile = "GENSID.25",
    .level = &SubscriptionConfig::level25,
    .months = &SubscriptionConfig::months25,
    .bonus = &SubscriptionConfig::bonusMinutes25,
    .codePrompt = "ENTER A VALID $25.00 CODE:",
    .invalidMarks = "!!",
    .offersKeys = false,
};

// --- Items ---------------------------------------------------------------------

std::optional<std::string> ItemReader::Next() {
  // Skip blanks, line ends and empty lines in front of the item.
  while (true) {
    if (!haveLine_) {
      auto line = reader_.Next();
      if (!line) return std::nullopt;
      line_ = std::move(*line);
      pos_ = 0;
      haveLine_ = true;
    }
    while (pos_ < line_.size() && IsBlank(line_[pos_])) ++pos_;
    if (pos_ < line_.size()) break;
    haveLine_ = false;
  }

  std::string item;
  if (line_[pos_] == '"') {
    size_t close = line_.find('"', pos_ + 1);
    if (close == std::string::npos) {
      item = line_.substr(pos_ + 1);
      haveLine_ = false;
      return item;
    }
    item = line_.substr(pos_ + 1, close - pos_ - 1);
    // Whatever follows the closing quote up to a comma belongs to no item.
    size_t comma = line_.find(',', close + 1);
    if (comma == std::string::npos) {
      haveLine_ = false;
    } else {
      pos_ = comma + 1;
    }
    return item;
  }

  size_t comma = line_.find(',', pos_);
  if (comma == std::string::npos) {
    item = line_.substr(pos_);
    haveLine_ = false;
  } else {
    item = line_.substr(pos_, comma - pos_);
    pos_ = comma + 1;
  }
  return lintel::textfile::Trim(item, lintel::textfile::kBlanksAndTabs);
}

SubscriptionConfig ReadSubscriptionConfig(lintel::TextReader& reader) {
  ItemReader items(reader);
  SubscriptionConfig c;
  c.bulletinName = Required(items);
  c.level10 = Required(items);
  c.level25 = Required(items);
  c.months10 = Required(items);
  c.months25 = Required(items);
  c.bonusMinutes10 = Required(items);
  c.bonusMinutes25 = Required(items);
  c.userFilePath = Required(items);
  c.bbsHomeDir = Required(items);
  double count = RoundEven(NumericValue(Required(items)));
  for (double i = 0; i < count; ++i) {
    SoftwareTitle t;
    t.title = Required(items);
    t.listBase = Required(items);
    c.softwareTitles.push_back(std::move(t));
  }
  c.phone10 = items.Next().value_or("");
  c.phone25 = items.Next().value_or("");
  c.phoneCredit = items.Next().value_or("");
  return c;
}

// --- Numbers -------------------------------------------------------------------

const NumberItem kNumberItems[6] = {
    {"$10.00 security level", &SubscriptionConfig::level10, 0, INT32_MAX},
    {"$25.00 security level", &SubscriptionConfig::level25, 0, INT32_MAX},
    {"$10.00 months", &SubscriptionConfig::months10, 1, 12},
    {"$25.00 months", &SubscriptionConfig::months25, 1, 12},
    {"$10.00 bonus minutes", &SubscriptionConfig::bonusMinutes10, -kMaxBonusMinutes,
     kMaxBonusMinutes},
    {"$25.00 bonus minutes", &SubscriptionConfig::bonusMinutes25, -kMaxBonusMinutes,
     kMaxBonusMinutes},
};

std::optional<std::string> NumberItemProblem(const NumberItem& n, const SubscriptionConfig& c) {
  const std::string& text = c.*n.text;
  if (!ReadNumberView(text).hasDigits) return "\"" + text + "\" is not a number";
  const double value = RoundEven(NumericValue(text));
  if (value < static_cast<double>(n.lo) || value > static_cast<double>(n.hi))
    return text + " is out of range: a number from " + std::to_string(n.lo) + " to " +
           std::to_string(n.hi);
  return std::nullopt;
}

double NumericValue(std::string_view text) {
  const lintel::textfile::DecimalText n =
      lintel::textfile::ScanDecimal(text, lintel::textfile::kBlanksAndTabs);
  if (!n.HasDigits()) return 0;
  double v = 0;
  for (char c : n.whole) v = v * 10 + (c - '0');
  double scale = 0.1;
  for (char c : n.fraction) {
    v += (c - '0') * scale;
    scale /= 10;
  }
  return n.negative ? -v : v;
}

double RoundEven(double value) { return std::nearbyint(value); }

int64_t RoundedInRange(std::string_view text, int64_t lo, int64_t hi) {
  double v = RoundEven(NumericValue(text));
  if (!(v >= static_cast<double>(lo) && v <= static_cast<double>(hi)))
    throw lintel::DoorError(lintel::err::kOverflow, loc::kNumber,
                            "number out of range: " + std::string(text));
  return static_cast<int64_t>(v);
}

NumberView ReadNumberView(std::string_view text) {
  const lintel::textfile::DecimalText n =
      lintel::textfile::ScanDecimal(text, lintel::textfile::kBlanksAndTabs);
  NumberView v;
  v.hasDigits = n.HasDigits();
  if (!v.hasDigits) return v;
  v.whole = n.whole;
  while (!v.whole.empty() && v.whole.front() == '0') v.whole.remove_prefix(1);
  v.fraction = n.fraction;
  while (!v.fraction.empty() && v.fraction.back() == '0') v.fraction.remove_suffix(1);
  v.negative = n.negative && !(v.whole.empty() && v.fraction.empty());  // -0 equals 0
  return v;
}

// --- Lines of the lists ---------------------------------------------------------

std::optional<std::string> CodeOfLine(std::string_view line) {
  const std::string_view code = lintel::textfile::TrimView(line, lintel::textfile::kBlanksAndTabs);
  if (code.size() != 7) return std::nullopt;
  for (char c : code)
    if (c < '0' || c > '9') return std::nullopt;
  return std::string(code);
}

bool IsBlankLine(std::string_view line) {
  return lintel::textfile::TrimView(line, lintel::textfile::kBlanksAndTabs).empty();
}

// --- Paths ---------------------------------------------------------------------

std::string UserFilePathFrom(std::string_view item) {
  std::string path(item);
  if (lintel::textfile::EqualsNoCase(lintel::textfile::TrimView(path), kNoUserFile)) return {};
  if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '\\';
  return path + "USERS.DAT";
}

std::string BulletinPathFrom(std::string_view homeDir, std::string_view bulletinName) {
  return std::string(homeDir) + "\\DISPLAY\\" + std::string(bulletinName) + ".BBS";
}

// --- Start-up ------------------------------------------------------------------

void SetDoorIdentity(lintel::DoorSession& s) {
  s.doorTitle = kDoorTitle;
  s.doorVersion = kDoorVersion;
  s.inactivitySeconds = kInactivitySeconds;
}

void StartOvend(Ovend& app) {
  lintel::Frame& f = app.f;
  // Steps before the file-access exit is armed report through the error
  // report, as every kit failure does.
  lintel::Guarded(f, [&] {
    // A local session reads its items too: from the file named before LOCAL,
    // else OVEND.CFG.
    if (!f.configFile)
      lintel::OpenConfigurationItems(
          f, f.configPath.empty() ? std::string(kLocalConfigName) : f.configPath);
    app.config = ReadSubscriptionConfig(*f.configFile);
    // A number out of its range stops the session here, before a code could
    // be retired on it, naming the item.
    for (const NumberItem& n : kNumberItems)
      if (auto problem = NumberItemProblem(n, app.config))
        throw lintel::DoorError(
            lintel::err::kOverflow, loc::kConfig,
            lintel::FileFailure{f.configPath.empty() ? std::string(kLocalConfigName) : f.configPath,
                                {}, "the " + std::string(n.name) + " item " + *problem});
    app.userFile = UserFilePathFrom(app.config.userFilePath);
    app.bulletinFile = BulletinPathFrom(app.config.bbsHomeDir, app.config.bulletinName);
  });
  f.configFile.reset();  // every item is read

  // A log that is not there yet is the first file this session makes in the
  // door's directory: the directory is probed before anything else is
  // looked at. One that is there but does not open is reported when the log
  // is opened below.
  std::unique_ptr<lintel::AppendFile> log;
  try {
    log = ExistingLog(app);
  } catch (const lintel::DoorError&) {
  }
  if (!log) BeforeFirstNewFile(app);

  app.currentFileName = app.userFile;
  if (!app.userFile.empty() && !lintel::FileExists(f.platform, app.userFile))
    FileAccessExit(app, lintel::DoorError(lintel::err::kFileNotFound, loc::kUserFileCheck,
                                          lintel::ReadFailure(f.platform, app.userFile)));

  app.logPrefix = "[NODE " + std::to_string(f.session.nodeNumber) + "] ";
  lintel::Guarded(f, [&] {
    lintel::CreateIfMissing(f.platform, app.bulletinFile, loc::kBulletin);
    app.currentFileName = kLogName;
    if (log) {
      app.log = std::move(log);
    } else {
      OpenLog(app);
    }
    lintel::DateTime now = f.platform.Now();
    LogLines(app, {std::string(24, '*'), " ",
                   f.session.userName + " ENTERED DOOR AT " + lintel::TimeOfDayText(now) + " ON " +
                       lintel::DateText(now) + "."});
    f.sessionEndHook = [&app](lintel::SessionEndCause cause, int16_t number) {
      LogSessionEnd(app, cause, number);
    };
  });

  f.platform.lockWait = [&app](std::string_view lockFile, int64_t waitedMs) {
    WaitForLock(app, lockFile, waitedMs);
  };
  // A step on the lists that a stopped session left is finished now and
  // logged. One that cannot be finished yet (the disk still full) is logged
  // and tried again by the next redemption or import.
  for (const CodeKind* kind : {&kCode10, &kCode25}) {
    try {
      CheckLists(app, *kind);
    } catch (const lintel::DoorError& e) {
      if (e.location == loc::kLockWait) FileAccessExit(app, e);
      LogLine(app, "THE LISTS OF " + std::string(kind->activeList) +
                       " COULD NOT BE TAKEN OVER: " + e.what());
    }
  }

  f.platform.Screen().ClearWindow();
  if (f.session.colorOn) f.session.ansiOn = true;
  lintel::PurgeInput(f, lintel::PendingInput::kBoth);
  // From here on a failure that names no file of its own is one of the
  // configuration's numbers (a bonus or a level out of range).
  app.currentFileName = f.configPath.empty() ? std::string(kLocalConfigName) : f.configPath;
}

namespace {

// A door that ends before its session began says why on standard error,
// where a sysop trying it at the shell looks, with or without a terminal.
void TellWhyNoSession(lintel::Frame& f) {
  if (f.localSwitch) return;
  lintel::Platform& p = f.platform;
  if (f.configPath.empty()) {
    p.ReportOnStandardError(
        "ovend: a configuration file is needed: the BBS starts the door as "
        "`ovend CONFIG [/FD]`; `ovend --help` explains.\n");
  } else if (!lintel::FileExists(p, f.configPath)) {
    p.ReportOnStandardError("ovend: the configuration file " + f.configPath +
                            " is not there (in " + p.WorkDir() +
                            "); `ovend --check " + f.configPath +
                            "` looks at a configuration before a session.\n");
  }
}

}  // namespace

void RunOvend(lintel::Frame& f) {
  SetDoorIdentity(f.session);
  try {
    lintel::DoorStartup(f);
  } catch (const lintel::DoorExit&) {
    TellWhyNoSession(f);
    throw;
  }
  Ovend app(f);
  try {
    StartOvend(app);
    MainMenu(app);
  } catch (const lintel::DoorExit&) {
    throw;
  } catch (...) {
    // A failure that is no door error of its own still ends in the log.
    lintel::TellSessionEnd(f, lintel::SessionEndCause::kError);
    throw;
  }
}

}  // namespace ovend
