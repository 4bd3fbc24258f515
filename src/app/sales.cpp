// Lines of the sales file OVEND.SAL, written and read back.
#include "app/sales.h"

#include <array>
#include <vector>

#include "app/ovend.h"
#include "dropfile/text_format.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace ovend {
namespace {

constexpr size_t kFields = 11;
// A field as it goes into a line: a tab or any other control byte in its
// printable form, so the fields and the line stay whole.
std::string Field(std::string_view text) { return lintel::textfile::Printable(text); }

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return out;
    start = tab + 1;
  }
}

std::optional<int64_t> WholeNumber(std::string_view t) {
  if (t.empty() || t.size() > 18) return std::nullopt;
  for (char c : t)
    if (c < '0' || c > '9') return std::nullopt;
  return lintel::textfile::WholeValue(t);
}

constexpr std::array<std::pair<Sale::Delivery, std::string_view>, 3> kDeliveries{{
    {Sale::Delivery::kDropFile, "drop file"},
    {Sale::Delivery::kGrantCommand, "grant command"},
    {Sale::Delivery::kByHand, "by hand"},
}};

}  // namespace

std::string_view DeliveryText(Sale::Delivery d) {
  for (const auto& [value, text] : kDeliveries)
    if (value == d) return text;
  return "by hand";
}

std::string_view WhatText(Sale::What w) {
  return w == Sale::What::kKey ? "key" : "subscription";
}

std::string SaleLine(const Sale& s) {
  const std::array<std::string, kFields> fields{
      Field(s.time),
      std::to_string(s.node),
      std::to_string(s.userRecord),
      Field(s.name),
      Field(s.alias),
      s.price == 25 ? "25.00" : "10.00",
      std::string(WhatText(s.what)),
      Field(s.code),
      std::to_string(s.level),
      Field(s.goods),
      std::string(DeliveryText(s.delivery)),
  };
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += '\t';
    line += fields[i];
  }
  return line;
}

std::optional<Sale> ParseSaleLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  const auto f = SplitTabs(line);
  if (f.size() != kFields) return std::nullopt;
  Sale s;
  s.time = std::string(f[0]);
  const auto node = WholeNumber(f[1]);
  const auto record = WholeNumber(f[2]);
  const auto level = WholeNumber(f[8]);
  if (!node || !record || !level || s.time.empty()) return std::nullopt;
  s.node = static_cast<int>(*node);
  s.userRecord = *record;
  s.name = std::string(f[3]);
  s.alias = std::string(f[4]);
  if (f[5] == "10.00") s.price = 10;
  else if (f[5] == "25.00") s.price = 25;
  else return std::nullopt;
  if (f[6] == "subscription") s.what = Sale::What::kSubscription;
  else if (f[6] == "key") s.what = Sale::What::kKey;
  else return std::nullopt;
  s.code = std::string(f[7]);
  s.level = static_cast<int32_t>(*level);
  s.goods = std::string(f[9]);
  bool known = false;
  for (const auto& [value, text] : kDeliveries)
    if (f[10] == text) {
      s.delivery = value;
      known = true;
    }
  if (!known) return std::nullopt;
  return s;
}

void AppendSale(lintel::Platform& p, const Sale& s) {
  lintel::AppendFile sales(p, kSalesName, loc::kSales);
  sales.WriteLine(SaleLine(s));
  // Flushed: a sale's line is the mark that its grant was done.
  sales.Sync();
}

std::string SaleTime(const lintel::DateTime& t) {
  auto pad = [](int v, size_t width) {
    std::string text = std::to_string(v);
    return std::string(text.size() < width ? width - text.size() : 0, '0') + text;
  };
  return pad(t.year, 4) + "-" + pad(t.month, 2) + "-" + pad(t.day, 2) + "T" + pad(t.hour, 2) + ":" +
         pad(t.minute, 2) + ":" + pad(t.second, 2);
}

}  // namespace ovend
