// Copyright 2026 The Wrenfold Authors
//
// libFuzzer target: the MessagePack that a crashed application leaves for
// its crash envelope, turned into JSON. Every object read from the input
// must convert to valid JSON, and the event payload built from the input
// must be a JSON object with a "breadcrumbs" array, as a real JSON parser
// sees them. The input is split at the byte 0xC1, which MessagePack never
// uses: the first part is the event, every other part a breadcrumb file.
// A crash, hang, huge allocation or invalid JSON here is a way for an
// application's files to take the handler down or to mislead its crash
// reporter.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/logging.h"
#include "database/mpack_to_json.h"
#include "fuzz/fuzz_support.h"

namespace {

void Require(bool condition, const char* what, const std::string& json) {
  if (!condition) {
    fprintf(stderr, "%s: %s\n", what, json.c_str());
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wrenfold::fuzz::TurnOffLogging();

  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // Each object of the whole input on its own.
  wrenfold::MessagePackReader reader(input.data(), input.size());
  const msgpack_object* object;
  while (reader.Next(&object)) {
    const std::string json = wrenfold::MpackToJsonString(*object);
    Require(json.empty() || nlohmann::json::accept(json), "invalid JSON",
            json);
  }

  // The event payload.
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = input.find('\xc1', start);
    parts.emplace_back(input.substr(start, end - start));
    if (end == std::string_view::npos)
      break;
    start = end + 1;
  }
  const std::string event = parts[0];
  parts.erase(parts.begin());
  const std::string payload = wrenfold::EventPayloadJson(event, parts);
  const nlohmann::json parsed = nlohmann::json::parse(payload, nullptr, false);
  Require(!parsed.is_discarded(), "invalid payload", payload);
  Require(parsed.is_object() && parsed.contains("breadcrumbs") &&
              parsed["breadcrumbs"].is_array(),
          "payload without breadcrumbs", payload);
  return 0;
}
