#include "dropfile/dropfile.h"

#include <array>

#include "dropfile/text_format.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace lintel {

const DropFileKindRow* KindRow(DropFileKind kind) {
  for (const DropFileKindRow& row : kDropFileKinds)
    if (row.kind == kind) return &row;
  return nullptr;
}

DropFileKind SelectDropFileKind(std::string_view path) {
  const std::string upper = textfile::Upper(path);
  const std::string_view p = upper;
  for (const DropFileKindRow& row : kDropFileKinds) {
    const bool match = row.matchInLast12
                           ? textfile::Right(p, 12).find(row.match) != std::string_view::npos
                           : p.ends_with(row.match);
    if (match) return row.kind;
  }
  return kNoDropFile;
}

void ReadDropFile(Platform& platform, DoorSession& s, DropFileKind kind) {
  const DropFileKindRow* row = KindRow(kind);
  if (!row) throw DoorExit{};
  row->read(platform, s);
}

bool WriteDropFile(Platform& platform, DoorSession& s) {
  // The minutes left go back as they stand at this moment.
  RefreshTime(s, platform.Now());
  const DropFileKindRow* row = KindRow(s.dropFileKind);
  if (!row || !row->write) return false;
  row->write(platform, s);
  return true;
}

bool KindWritesNothing(DropFileKind kind) {
  const DropFileKindRow* row = KindRow(kind);
  return row && !row->write;
}

bool IsPcboardKind(DropFileKind kind) {
  const DropFileKindRow* row = KindRow(kind);
  return row && row->pcboard;
}

bool PortInConfiguration(DropFileKind kind) {
  const DropFileKindRow* row = KindRow(kind);
  return row && row->portInConfiguration;
}

bool NamesConnection(DropFileKind kind) {
  const DropFileKindRow* row = KindRow(kind);
  return row && row->namesConnection;
}

bool NumbersUsersDat(DropFileKind kind) {
  const DropFileKindRow* row = KindRow(kind);
  return row && row->numbersUsersDat;
}

std::unique_ptr<TextReader> OpenDropFile(Platform& platform, std::string_view path,
                                         int16_t location) {
  try {
    return std::make_unique<TextReader>(platform, path, loc::kUnnumbered);
  } catch (const DoorError& e) {
    throw DropFileMissing(err::kFileNotFound, location, e.Failure());
  }
}

void CheckDropFile(Platform& platform, std::string_view path, int16_t location) {
  OpenDropFile(platform, path, location);
}

}  // namespace lintel
