/*
 * Bounces an undeliverable message to its sender and logs the addresses involved. The reply is
 * built on a copy, while the original stays unchanged for the log lines. Two early exits keep
 * shutdown requests and the entity's own messages from being bounced.
 */
#include "core_engine/entity_system/error_report_entity.h"

#include <string>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/logging/logger.h"

namespace {
const char* const kModule = "Error Report Entity";
const char* const kSource = "core_engine/entity_system/error_report_entity";

void log_at(const std::string& text, int level, int line) {
  log_message(text, kModule, level, kSource, line);
}

// A text variable set afresh, whatever the sender put under that name.
void replace_str_var(Message& msg, const char* name, const char* value) {
  msg.delete_var(name);
  msg.set_str_var(name, value);
}
}  // namespace

std::unique_ptr<Entity> ErrorReportEntity::create() {
  return std::make_unique<ErrorReportEntity>();
}

void ErrorReportEntity::shutdown_entity(Message* msg) {
  if (msg && msg->is_var("__error_description")) return;
  Entity::shutdown_entity(msg);
}

bool ErrorReportEntity::process_message(Message* msg) {
  if (!msg || msg->is_type("shutdown_entity")) return true;
  // The reply goes to the sender, so a message from this entity would come straight back here. It
  // is logged and dropped instead.
  if (msg->get_sender() == get_info()) {
    log_at("The Error Report Circle is Broken.\n", Logger::ERROR_SEVERE, __LINE__);
    return true;
  }

  Message* copy = new_msg(msg);
  replace_str_var(*copy, "__error_original_type", msg->get_type());
  replace_str_var(*copy, "__error_original_recipient_name", msg->get_recipient_name());
  copy->delete_var("__error_original_instance_name");
  // Stored as a number, so it is removed and set by hand rather than through the text helper.
  copy->set_int_var("__error_original_instance_name", msg->get_recipient_instance());
  std::string description;
  // The sender controls this variable, so its type is checked before it is read as text. When it
  // is missing or not a string, the copy goes out with an empty type.
  if (copy->is_var("__error_description") &&
      copy->get_var_type("__error_description") == DynamicDataStruct::T_STRING) {
    description = copy->get_str_var("__error_description");
  }
  send_message(description.c_str(), msg->get_sender_name(), msg->get_sender_instance(), copy);

  log_at("Error delivering msg to entity: " + msg->recipient.to_string() + "\n", Logger::WARNING,
         __LINE__);
  log_at("Sender entity: " + msg->sender.to_string() + "\n", Logger::WARNING, __LINE__);
  log_at(std::string("Message type: ") + msg->get_type() + "\n", Logger::WARNING, __LINE__);
  log_at("=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=\n", Logger::WARNING, __LINE__);
  return true;
}
