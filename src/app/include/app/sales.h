// The sales file OVEND.SAL: one line a grant, appended when the grant is
// made (or, after a stop between claim and grant, when the next session
// finishes it), so the sysop can see every sale and what it gave.
//
// A line is eleven fields separated by tabs:
//   time        the machine's local time, ISO 8601 (2026-12-25T11:34:19)
//   node        the node number
//   record      the caller's user record
//   name        the caller's name, made printable
//   alias       the caller's alias or handle, made printable (may be empty)
//   price       10.00 or 25.00
//   what        subscription or key
//   code        the code as it stood in the active list
//   level       the level after the grant (0 for a key)
//   goods       the new expiry, yyyy-mm-dd, or the key's title
//   delivery    drop file, grant command or by hand
// Names and titles never hold a tab or a line end: every control byte is
// replaced before a line is written, so a line always reads back as one sale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lintel {
class Platform;
struct DateTime;
}  // namespace lintel

namespace ovend {

inline constexpr std::string_view kSalesName = "OVEND.SAL";

struct Sale {
  enum class What { kSubscription, kKey };
  enum class Delivery { kDropFile, kGrantCommand, kByHand };
  std::string time = {};  // local time, ISO 8601
  int node = 0;
  int64_t userRecord = 0;
  std::string name = {};
  std::string alias = {};
  int price = 0;  // 10 or 25
  What what = What::kSubscription;
  std::string code = {};
  int32_t level = 0;
  std::string goods = {};  // yyyy-mm-dd or a key's title
  Delivery delivery = Delivery::kDropFile;
  bool operator==(const Sale&) const = default;
};

// The line of a sale, without its line end (CR LF is added by the writer).
std::string SaleLine(const Sale& s);
// A line of OVEND.SAL read back; nullopt when it is not a sale.
std::optional<Sale> ParseSaleLine(std::string_view line);

// Appends the sale's line to OVEND.SAL in one write and flushes it: a sale
// recorded is on disk before the claim it finishes is marked done.
void AppendSale(lintel::Platform& p, const Sale& s);
// A sale's time: the local time as ISO 8601 (2026-12-25T11:34:19).
std::string SaleTime(const lintel::DateTime& t);

std::string_view DeliveryText(Sale::Delivery d);
std::string_view WhatText(Sale::What w);

}  // namespace ovend
