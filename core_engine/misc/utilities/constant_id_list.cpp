/*
 * Keeps the logger include out of the header that holds the template.
 */
#include "core_engine/misc/utilities/constant_id_list.h"

#include "core_engine/misc/logging/logger.h"

void constant_id_list_report(const std::string& message, const char* source, int line) {
  log_message(message, "Constant ID List", Logger::ERROR_MINOR, source, line);
}
