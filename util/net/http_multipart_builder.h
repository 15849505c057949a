// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_NET_HTTP_MULTIPART_BUILDER_H_
#define WRENFOLD_UTIL_NET_HTTP_MULTIPART_BUILDER_H_

#include <map>
#include <memory>
#include <string>

#include "util/file/file_reader.h"
#include "util/net/http_body.h"
#include "util/net/http_headers.h"

namespace wrenfold {

// A name or file name as it may stand between the double quotes of a
// Content-Disposition header: line feed, carriage return, double quote and
// percent sign become "%0a", "%0d", "%22" and "%25"; other bytes are copied.
std::string EncodeMIMEField(const std::string& name);

// Collects form fields and file attachments and produces a
// multipart/form-data body stream (optionally gzip-compressed) with the
// headers that go with it. Only the fields' texts and the part headers are
// held in memory; file contents are streamed from their readers.
class HTTPMultipartBuilder {
 public:
  HTTPMultipartBuilder();
  HTTPMultipartBuilder(const HTTPMultipartBuilder&) = delete;
  HTTPMultipartBuilder& operator=(const HTTPMultipartBuilder&) = delete;
  ~HTTPMultipartBuilder();

  void SetGzipEnabled(bool gzip_enabled) { gzip_enabled_ = gzip_enabled; }

  // Sets the form field |key|, replacing a field or attachment of that name.
  void SetFormData(const std::string& key, const std::string& value);

  // Sets the file part |key| with the content of |reader| (not owned; it must
  // stay open and unread until the body has been sent), replacing a field or
  // attachment of that name. An empty |content_type| means
  // "application/octet-stream"; any other must consist of ASCII letters,
  // digits and "/._+-" (a fatal check).
  void SetFileAttachment(const std::string& key,
                         const std::string& upload_file_name,
                         FileReaderInterface* reader,
                         const std::string& content_type);

  // The body: every field in name order, then every attachment in name
  // order, then the closing boundary.
  std::unique_ptr<HTTPBodyStream> GetBodyStream();

  // Sets Content-Type (with the boundary) and, when compressing,
  // Content-Encoding; other headers are left alone.
  void PopulateContentHeaders(HTTPHeaders* http_headers) const;

  const std::string& boundary() const { return boundary_; }

 private:
  struct FileAttachment {
    std::string filename;  // already EncodeMIMEField()ed
    std::string content_type;
    FileReaderInterface* reader;  // weak
  };

  // Removes |key| from the fields and from the attachments.
  void EraseKey(const std::string& key);

  std::string boundary_;
  std::map<std::string, std::string> form_data_;
  std::map<std::string, FileAttachment> file_attachments_;
  bool gzip_enabled_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_NET_HTTP_MULTIPART_BUILDER_H_
