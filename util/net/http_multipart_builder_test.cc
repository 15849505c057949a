// Copyright 2026 The Wrenfold Authors

#include "util/net/http_multipart_builder.h"

#include <regex>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/test_support/multipart_parts.h"
#include "util/file/string_file.h"
#include "util/net/http_body.h"
#include "util/net/http_body_gzip.h"

namespace wrenfold {
namespace test {
namespace {

// Drains |stream| |chunk| bytes at a time; false on a stream error.
bool ReadAll(HTTPBodyStream* stream, size_t chunk, std::string* out) {
  out->clear();
  std::vector<uint8_t> buffer(chunk);
  while (true) {
    const FileOperationResult n = stream->GetBytesBuffer(buffer.data(), chunk);
    if (n < 0)
      return false;
    if (n == 0)
      return true;
    EXPECT_LE(static_cast<size_t>(n), chunk);
    out->append(reinterpret_cast<const char*>(buffer.data()),
                static_cast<size_t>(n));
  }
}

// A reader that fails at its first read.
class FailingReader : public FileReaderInterface {
 public:
  FileOperationResult Read(void*, size_t) override { return -1; }
  FileOffset Seek(FileOffset, int) override { return -1; }
};

TEST(HTTPMultipartBuilder, BoundaryAndContentHeaders) {
  HTTPMultipartBuilder builder;
  EXPECT_TRUE(std::regex_match(
      builder.boundary(),
      std::regex("---MultipartBoundary-[0-9A-Za-z]{32}---")));
  EXPECT_NE(builder.boundary(), HTTPMultipartBuilder().boundary());

  HTTPHeaders headers = {{"Other", "kept"}};
  builder.PopulateContentHeaders(&headers);
  EXPECT_EQ(headers, (HTTPHeaders{
                         {"Other", "kept"},
                         {"Content-Type", "multipart/form-data; boundary=" +
                                              builder.boundary()},
                     }));
  builder.SetGzipEnabled(true);
  builder.PopulateContentHeaders(&headers);
  EXPECT_EQ(headers["Content-Encoding"], "gzip");
}

// The whole body byte for byte: fields in name order before files, names
// encoded, values not, a key set twice keeps only its last kind.
TEST(HTTPMultipartBuilder, BodyLayout) {
  HTTPMultipartBuilder empty;
  auto empty_stream = empty.GetBodyStream();
  std::string body;
  ASSERT_TRUE(ReadAll(empty_stream.get(), 4096, &body));
  EXPECT_EQ(body, "--" + empty.boundary() + "--\r\n");

  StringFile file;
  file.SetString(std::string("file\0bytes", 10));
  StringFile replaced;
  replaced.SetString("never sent");

  HTTPMultipartBuilder builder;
  builder.SetFormData("b", "2");
  builder.SetFileAttachment("a\"b", "x\r\n%.dmp", &file, "");
  builder.SetFormData("a\"b", "value with \" quote");  // replaces the file
  builder.SetFileAttachment("b", "b.txt", &replaced, "text/plain");
  builder.SetFormData("b", "3");  // replaces that file again
  builder.SetFileAttachment("upload", "x\r\n%.dmp", &file, "");
  builder.SetFormData("a", "1");

  const std::string& boundary = builder.boundary();
  const std::string expected =
      "--" + boundary + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n"
      "1\r\n"
      "--" + boundary + "\r\nContent-Disposition: form-data; name=\"a%22b\"\r\n"
      "\r\nvalue with \" quote\r\n"
      "--" + boundary + "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n"
      "3\r\n"
      "--" + boundary + "\r\nContent-Disposition: form-data; name=\"upload\"; "
      "filename=\"x%0d%0a%25.dmp\"\r\n\r\n" + std::string("file\0bytes", 10) +
      "\r\n--" + boundary + "--\r\n";

  // Small pulls cross every part boundary.
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}}) {
    SCOPED_TRACE(chunk);
    file.SetString(std::string("file\0bytes", 10));
    auto stream = builder.GetBodyStream();
    ASSERT_TRUE(ReadAll(stream.get(), chunk, &body));
    EXPECT_EQ(body, expected);
  }
}

TEST(HTTPMultipartBuilder, EncodeMIMEField) {
  EXPECT_EQ(EncodeMIMEField("plain name-1.txt"), "plain name-1.txt");
  EXPECT_EQ(EncodeMIMEField("a\"b\nc\rd%e"), "a%22b%0ac%0dd%25e");
}

TEST(HTTPMultipartBuilderDeathTest, UnsafeContentTypeIsFatal) {
  StringFile file;
  HTTPMultipartBuilder builder;
  EXPECT_DEATH(builder.SetFileAttachment("k", "f", &file, "text/plain\r\nX: y"),
               "Check failed");
}

// The gzip body inflates to exactly what it compresses, also for an empty
// source (a complete gzip member) and for a source of several MiB pulled in
// odd sizes.
TEST(GzipHTTPBodyStream, InflatesBackToTheSource) {
  std::string large;
  for (int i = 0; large.size() < 3 * 1024 * 1024; ++i)
    large += std::to_string(static_cast<long long>(i) * 7919) + (i % 5 ? " " : "\n");
  for (const std::string& source : {std::string(), std::string("x"), large}) {
    SCOPED_TRACE(source.size());
    GzipHTTPBodyStream gzip(std::make_unique<StringHTTPBodyStream>(source));
    std::string compressed;
    ASSERT_TRUE(ReadAll(&gzip, 1000, &compressed));
    EXPECT_EQ(gzip.GetBytesBuffer(nullptr, 0), 0);  // finished stays finished
    std::string inflated;
    ASSERT_TRUE(GunzipString(compressed, &inflated));
    EXPECT_EQ(inflated, source);
    if (source.size() > 1000) {
      EXPECT_LT(compressed.size(), source.size() / 2);
    }
  }
}

// A reader that fails makes the body fail at that point, plain or gzipped,
// and the gzip stream stays failed.
TEST(HTTPBodyStream, ReaderFailureFailsTheBody) {
  FailingReader failing;
  for (bool gzip : {false, true}) {
    SCOPED_TRACE(gzip);
    HTTPMultipartBuilder builder;
    builder.SetGzipEnabled(gzip);
    builder.SetFormData("a", std::string(100, 'a'));
    builder.SetFileAttachment("f", "f", &failing, "");
    auto stream = builder.GetBodyStream();
    std::string body;
    EXPECT_FALSE(ReadAll(stream.get(), 64, &body));
    uint8_t byte;
    if (gzip) {
      EXPECT_EQ(stream->GetBytesBuffer(&byte, 1), -1);
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
