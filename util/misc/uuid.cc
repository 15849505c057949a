// Copyright 2026 The Wrenfold Authors

#include "util/misc/uuid.h"

#include <arpa/inet.h>
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <type_traits>

#include "base/rand_util.h"
#include "base/strings/stringprintf.h"

namespace wrenfold {

static_assert(std::is_standard_layout_v<UUID>);
static_assert(std::is_trivially_copyable_v<UUID>);

namespace {

// Is |string| exactly the 8-4-4-4-12 layout of hex digits and dashes?
bool HasCanonicalLayout(std::string_view string) {
  if (string.size() != UUID::kStringLength)
    return false;
  for (size_t i = 0; i < string.size(); ++i) {
    const bool dash_position = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_position ? string[i] != '-'
                      : !isxdigit(static_cast<unsigned char>(string[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool UUID::operator==(const UUID& other) const {
  return memcmp(this, &other, sizeof(*this)) == 0;
}

bool UUID::operator<(const UUID& other) const {
  return memcmp(this, &other, sizeof(*this)) < 0;
}

void UUID::InitializeToZero() {
  memset(this, 0, sizeof(*this));
}

void UUID::InitializeFromBytes(const uint8_t* bytes) {
  memcpy(this, bytes, sizeof(*this));
  data_1 = ntohl(data_1);
  data_2 = ntohs(data_2);
  data_3 = ntohs(data_3);
}

bool UUID::InitializeFromString(std::string_view string) {
  // The scanf conversions alone would also take white space, signs and "0x"
  // inside a field, and such a text would not survive a round trip through
  // ToString (a report file named by it could never be found again).
  if (!HasCanonicalLayout(string))
    return false;

  const std::string terminated(string);
  UUID uuid;
  const int fields = sscanf(
      terminated.c_str(),
      "%08x-%04hx-%04hx-%02hhx%02hhx-%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx",
      &uuid.data_1, &uuid.data_2, &uuid.data_3, &uuid.data_4[0],
      &uuid.data_4[1], &uuid.data_5[0], &uuid.data_5[1], &uuid.data_5[2],
      &uuid.data_5[3], &uuid.data_5[4], &uuid.data_5[5]);
  if (fields != 11)
    return false;
  *this = uuid;
  return true;
}

bool UUID::InitializeWithNew() {
  base::RandBytes(this, sizeof(*this));
  // Version 4 (random) and the RFC 4122 variant.
  data_3 = (data_3 & 0x0fff) | 0x4000;
  data_4[0] = (data_4[0] & 0x3f) | 0x80;
  return true;
}

std::string UUID::ToString() const {
  return base::StringPrintf(
      "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", data_1, data_2,
      data_3, data_4[0], data_4[1], data_5[0], data_5[1], data_5[2], data_5[3],
      data_5[4], data_5[5]);
}

}  // namespace wrenfold
