#pragma once

// libcurl's process-wide initialisation, done once for every user of the
// library (remote files, the resource downloads) before their first handle.
void init_curl_library();
