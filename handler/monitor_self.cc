// Copyright 2026 The Wrenfold Authors

#include "handler/monitor_self.h"

#include <algorithm>

#include "base/logging.h"
#include "base/strings/stringprintf.h"
#include "client/handler_process.h"
#include "client/wrenfold_client.h"
#include "util/misc/paths.h"

namespace wrenfold {

std::vector<std::string> MonitorSelfArguments(const Options& options) {
  std::vector<std::string> extra_arguments(options.monitor_self_arguments);
  if (!options.identify_client_via_url) {
    extra_arguments.push_back("--no-identify-client-via-url");
  }
  extra_arguments.push_back("--no-periodic-tasks");
  if (!options.rate_limit) {
    extra_arguments.push_back("--no-rate-limit");
  }
  if (!options.upload_gzip) {
    extra_arguments.push_back("--no-upload-gzip");
  }
  for (const auto& [key, value] : options.monitor_self_annotations) {
    extra_arguments.push_back(base::StringPrintf(
        "--monitor-self-annotation=%s=%s", key.c_str(), value.c_str()));
  }
  return extra_arguments;
}

void MonitorSelf(const Options& options) {
  base::FilePath executable_path;
  if (!Paths::Executable(&executable_path)) {
    return;
  }

  // A second handler that watched itself would start a third, and so on.
  if (std::find(options.monitor_self_arguments.begin(),
                options.monitor_self_arguments.end(),
                "--monitor-self") != options.monitor_self_arguments.end()) {
    LOG(WARNING) << "--monitor-self-argument=--monitor-self is not supported";
    return;
  }

  // The client object may go: the signal handlers and the socket it sets up
  // stay for the life of the process.
  internal::AllowHandlerStartForSelfMonitoring();
  WrenfoldClient client;
  client.StartHandler(executable_path.value(),
                      options.database.value(),
                      std::string(),
                      options.url,
                      options.http_proxy,
                      options.annotations,
                      MonitorSelfArguments(options),
                      /*restartable=*/true,
                      /*asynchronous_start=*/false,
                      std::vector<std::string>(),
                      std::string(),
                      /*wait_for_upload=*/false,
                      std::string(),
                      std::string());
}

}  // namespace wrenfold
