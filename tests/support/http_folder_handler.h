#pragma once

#include <filesystem>

#include "tests/support/loopback_http_server.h"

// A LoopbackHttpServer handler that serves the files under `root`: the
// request's path (without a query) names a file below it; 200 with its
// bytes, else 404. Paths with ".." segments get 404.
LoopbackHttpServer::Handler http_folder_handler(const std::filesystem::path& root);
