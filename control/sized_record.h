// The records a caller fills begin with their size (see the top of zendrafix/zendrafix.h): a
// program built against an older, shorter record keeps working, one built against a newer, longer
// one is read as far as this library knows the record.
#pragma once

#include <cstdint>
#include <cstring>

namespace zdx {

// The size of each record's first version: smaller ones, 0 among them, are refused.
template <class Record>
constexpr uint32_t kFirstRecordSize = sizeof(Record);

// Copies what given's size covers into out, the rest zero; false (out untouched) for a size below
// the first version's.
template <class Record>
bool ReadSizedRecord(const Record& given, Record& out) {
  if (given.size < kFirstRecordSize<Record>) return false;
  Record record{};
  std::memcpy(static_cast<void*>(&record), &given,
              given.size < sizeof(Record) ? given.size : sizeof(Record));
  record.size = sizeof(Record);
  out = record;
  return true;
}

}  // namespace zdx
