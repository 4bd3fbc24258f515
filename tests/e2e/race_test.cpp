// Nodes of one BBS run the door from the same directory and redeem the same
// code at the same moment: exactly one of them gets it.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/door_test.h"

namespace ovend::e2e {
namespace {

struct RaceCase {
  const char* name;
  const char* menuKey;
  const char* value;   // "10" or "25"
  const char* code;
  bool asks;           // the subscribe-or-register question comes first
  int months;
  int level;
  int bonus;
  int nodes;
};

OVEND_E2E_PRINTS_NAME(RaceCase)

class Nodes : public DoorTest, public ::testing::WithParamInterface<RaceCase> {
 protected:
  struct Node {
    Caller caller;
    std::string expiryAfter;  // when this node wins
    std::unique_ptr<DoorProcess> door = {};
    bool won = false;
  };
};

size_t CountLines(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(part) != std::string::npos;
  }));
}

TEST_P(Nodes, ExactlyOneGetsTheCode) {
  const RaceCase& c = GetParam();
  const bool ten = std::string(c.value) == "10";
  const std::string active = ten ? "ACT10.SID" : "ACT25.SID";
  const std::string used = ten ? "USED10.TXT" : "USED25.TXT";
  std::vector<std::string> remaining = SplitCrLf(bbs.Read(active));
  std::erase(remaining, std::string(c.code));

  // Node i's caller has user record i + 1; record 2 holds 03/15/40, the
  // others no date, so theirs starts today.
  std::vector<std::string> expiries{"07/04/41", "03/15/40"};
  std::vector<Node> nodes;
  for (int i = 0; i < c.nodes; ++i) {
    Caller who{.record = i + 2, .name = i == 0 ? "Dana Whitfield" : "Caller " + std::to_string(i + 2),
               .level = 10, .minutes = 45 + i};
    if (i > 0) expiries.push_back("NONE");
    nodes.push_back({.caller = who,
                     .expiryAfter = i == 0 ? (c.months == 3 ? "06/15/40" : "03/15/41")
                                           : TodayPlusMonths(c.months)});
  }
  users = UsersDat(expiries);
  bbs.Write("BBS/USERS.DAT", users);
  for (int i = 0; i < c.nodes; ++i) {
    std::string n = std::to_string(i + 1);
    ConfigItems items = config;
    items.dropFile = "NODE" + n + "\\TRIBBS.SYS";
    bbs.Write("NODE" + n + ".CFG", ConfigText(items));
    bbs.Write("NODE" + n + "/TRIBBS.SYS", CrLf(TribbsLines(nodes[i].caller, i + 1)));
  }
  bbs.Remove("OVEND.CFG");
  bbs.Remove("TRIBBS.SYS");

  for (int i = 0; i < c.nodes; ++i) {
    nodes[i].door = Start({"NODE" + std::to_string(i + 1) + ".CFG", "/FD"});
  }
  for (auto& n : nodes) Choose(*n.door, c.menuKey);
  for (auto& n : nodes) See(*n.door, std::string("ENTER A VALID $") + c.value + ".00 CODE:");
  for (auto& n : nodes) n.door->Send(c.code);
  if (c.asks) {
    for (auto& n : nodes) See(*n.door, "<1 or 2>");
    for (auto& n : nodes) n.door->Send("1");
  }
  int winners = 0;
  for (auto& n : nodes) {
    int got = n.door->ExpectOneOf({"Thank you! Your subscription will expire on ", "INVALID CODE!!"});
    ASSERT_GE(got, 0) << n.door->Tail();
    n.won = got == 0;
    winners += n.won ? 1 : 0;
  }
  EXPECT_EQ(winners, 1);
  for (auto& n : nodes) Quit(*n.door);

  std::string wantUsers = users;
  for (int i = 0; i < c.nodes; ++i) {
    const Node& n = nodes[i];
    ExpectDropFile(n.caller, n.won ? std::max(c.level, n.caller.level) : n.caller.level,
                   n.won ? c.bonus : 0, "NODE" + std::to_string(i + 1) + "/TRIBBS.SYS", i + 1);
    if (n.won) wantUsers = WithExpiry(wantUsers, n.caller.record, n.expiryAfter);
  }
  EXPECT_EQ(bbs.Read("BBS/USERS.DAT"), wantUsers);
  EXPECT_EQ(bbs.Read(active), CrLf(remaining));
  ExpectLines(used, {Is(c.code)});
  std::vector<std::string> bulletin = SplitCrLf(bbs.Read("BBS/DISPLAY/SUBS.BBS"));
  ASSERT_EQ(bulletin.size(), 1u);
  for (const Node& n : nodes) {
    EXPECT_EQ(bulletin[0].starts_with(n.caller.name + " ENTERED A VALID $"), n.won);
  }

  // The shared log holds every session; the losers' code is an invalid one.
  const auto count = static_cast<size_t>(c.nodes);
  std::vector<std::string> log = LogLines(bbs);
  EXPECT_EQ(CountLines(log, " ENTERED DOOR AT "), count);
  // A node that read the list after another had retired the code never
  // found it; with the question asked first, every node found it.
  size_t valid = CountLines(log, std::string("ENTERED A VALID $ ") + c.value + ".00 CODE." + c.code);
  EXPECT_GE(valid, c.asks ? count : 1u);
  EXPECT_LE(valid, count);
  EXPECT_EQ(CountLines(log, " ENTERED AN INVALID CODE!"), count - 1);
  for (const Node& n : nodes) {
    EXPECT_EQ(CountLines(log, n.caller.name + " ENTERED AN INVALID CODE!"), n.won ? 0u : 1u);
    EXPECT_EQ(CountLines(log, n.caller.name + " EXITED THE DOOR AT "), 1u);
  }

  std::vector<std::string> files = DefaultFiles();
  std::erase(files, "OVEND.CFG");
  std::erase(files, "TRIBBS.SYS");
  files.insert(files.end(), {used, "OVEND.SUB", "OVEND.BAD", "OVEND.SAL"});  // the winner's ledger line
  for (int i = 1; i <= c.nodes; ++i) {
    files.push_back("NODE" + std::to_string(i) + ".CFG");
    files.push_back("NODE" + std::to_string(i) + "/TRIBBS.SYS");
  }
  ExpectFiles(files);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Nodes,
    ::testing::Values(RaceCase{"TenDollarsTwoNodes", "4", "10", "4711003", true, 3, 20, 15, 2},
                      RaceCase{"TwentyFiveDollarsTwoNodes", "5", "25", "2500017", false, 12, 30, 30, 2},
                      RaceCase{"TenDollarsFourNodes", "4", "10", "4711003", true, 3, 20, 15, 4},
                      RaceCase{"TwentyFiveDollarsFourNodes", "5", "25", "2500017", false, 12, 30, 30,
                               4}),
    [](const auto& info) { return std::string(info.param.name); });


// The sysop imports new codes on one node while a caller's code is claimed
// on another: both rewrite the list, under its lock, so neither change is
// lost. A long list keeps each rewrite busy long enough to overlap.
TEST_F(DoorTest, ImportBesideAClaimLosesNothing) {
  std::vector<std::string> codes;
  for (int i = 0; i < 200000; ++i) codes.push_back(std::to_string(3000000 + i));
  bbs.Write("ACT10.SID", CrLf(codes));
  const std::vector<std::string> imported{"5550001", "5550002", "5550003"};
  bbs.Write("GENSID.10", CrLf(imported));
  const Caller sysop{.record = 1, .name = "Ray Morland", .level = 100, .minutes = 120};
  const Caller* callers[2] = {&sysop, &caller};
  for (int i = 0; i < 2; ++i) {
    std::string n = std::to_string(i + 1);
    ConfigItems items = config;
    items.dropFile = "NODE" + n + "\\TRIBBS.SYS";
    bbs.Write("NODE" + n + ".CFG", ConfigText(items));
    bbs.Write("NODE" + n + "/TRIBBS.SYS", CrLf(TribbsLines(*callers[i], i + 1)));
  }
  auto importer = Start({"NODE1.CFG", "/FD"});
  auto redeemer = Start({"NODE2.CFG", "/FD"});
  const std::string code = codes[codes.size() / 2];
  EnterCode(*redeemer, "4", code);
  See(*redeemer, "<1 or 2>");
  See(*importer, kMenuPrompt);
  redeemer->Send("1");
  importer->Send("I");
  See(*redeemer, "Thank you! Your subscription will expire on 06/15/40!");
  See(*importer, "to Continue");
  importer->Send("\r");
  Quit(*importer);
  Quit(*redeemer);

  std::erase(codes, code);
  codes.insert(codes.end(), imported.begin(), imported.end());
  EXPECT_TRUE(bbs.Read("ACT10.SID") == CrLf(codes)) << "the active list lost a change";
  ExpectLines("USED10.TXT", {Is(code)});
  EXPECT_FALSE(bbs.Exists("GENSID.10"));
}

// Two callers with two good codes choose the same title, which has one key
// left: one gets the key, the other keeps the code for later.
TEST_F(DoorTest, LastKeyGoesToOneCallerTheOtherKeepsTheCode) {
  const Caller callers[2] = {caller, {.record = 3, .name = "Lee Okafor", .level = 10, .minutes = 45}};
  const char* codes[2] = {"4711002", "4711003"};
  for (int i = 0; i < 2; ++i) {
    std::string n = std::to_string(i + 1);
    ConfigItems items = config;
    items.dropFile = "NODE" + n + "\\TRIBBS.SYS";
    bbs.Write("NODE" + n + ".CFG", ConfigText(items));
    bbs.Write("NODE" + n + "/TRIBBS.SYS", CrLf(TribbsLines(callers[i], i + 1)));
  }
  std::unique_ptr<DoorProcess> doors[2];
  for (int i = 0; i < 2; ++i) doors[i] = Start({"NODE" + std::to_string(i + 1) + ".CFG", "/FD"});
  for (int i = 0; i < 2; ++i) EnterCode(*doors[i], "4", codes[i]);
  for (auto& d : doors) See(*d, "<1 or 2>");
  for (auto& d : doors) d->Send("2");
  for (auto& d : doors) See(*d, "ENTER SELECTION. <A> TO ABORT!");
  for (auto& d : doors) d->Send("2");
  int winner = -1;
  for (int i = 0; i < 2; ++i) {
    int got = doors[i]->ExpectOneOf({"Here is your key code. TBX-0001 Write this down NOW!!!",
                                     kMenuPrompt});
    ASSERT_GE(got, 0) << doors[i]->Tail();
    if (got == 0) {
      EXPECT_EQ(winner, -1) << "both callers got the key";
      winner = i;
    }
  }
  ASSERT_NE(winner, -1) << "nobody got the key";
  const int loser = 1 - winner;
  doors[loser]->Send("Q");
  ExpectExit(*doors[loser]);
  See(*doors[winner], kMenuPrompt, 20s);
  doors[winner]->Send("Q");
  ExpectExit(*doors[winner]);

  EXPECT_EQ(bbs.Read("TOOLBOX.LST"), "");
  ExpectLines("TOOLBOX.USD", {Is("TBX-0001   " + callers[winner].phone + "   " +
                                 callers[winner].name)});
  ExpectLines("USED10.TXT", {Is(codes[winner])});
  std::vector<std::string> active = SplitCrLf(bbs.Read("ACT10.SID"));
  EXPECT_EQ(std::count(active.begin(), active.end(), codes[winner]), 0);
  EXPECT_EQ(std::count(active.begin(), active.end(), codes[loser]), 1);
  for (int i = 0; i < 2; ++i) {
    ExpectDropFile(callers[i], 10, i == winner ? 15 : 0, "NODE" + std::to_string(i + 1) + "/TRIBBS.SYS",
                   i + 1);
  }
}

}  // namespace
}  // namespace ovend::e2e
