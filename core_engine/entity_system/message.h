#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "core_engine/entity_system/entity_info.h"
#include "core_engine/entity_system/entity_record.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/basic_types/managed_object.h"

// A named request or notification from one entity to another. The message's
// own variables are its payload; `metadata` carries routing data beside it.
//
// A message that travels through queues lives on the heap and is owned
// through its life count: every holder (a queue, an inbox, a dispatch, its
// creator) counts one, and the holder that takes the last one frees it with
// Message::destroy. A message is not locked: it has one holder at a time.
// Before it moves to a queue of another thread, detach_data stops it sharing
// anything with the messages it was copied from.
class Message : public DynamicDataStruct {
 public:
  enum Priority : int32_t { NORMAL = 0, URGENT = 1 };
  enum Option : uint32_t {
    MO_NO_OPTIONS = 0,
    MO_RETURN_IF_NO_RECIPIENT = 1,
    MO_DROP_IF_NO_RECIPIENT = 2,
    MO_WAIT_FOR_RECIPIENT = 4,
    MO_DROP_IF_NO_HANDLER = 8
  };

  static constexpr size_t kMaxTypeLength = 127;
  // More live messages than this log a warning and dump the tracked ones.
  static constexpr int32_t kLeakWarningCount = 300000;
  // First word of the packed record ("MSG1" in memory order).
  static constexpr uint32_t kPackTag = 0x3147534D;

  // Empty type, from "no_sender":-1 to "no_recipient":-1, life 0, NORMAL,
  // no options, empty records, no attachment, not from the network.
  Message();
  explicit Message(const DynamicDataStruct& payload);
  // Copies type, addresses, options, priority, payload and metadata (their
  // bodies shared copy-on-write), the attachment (one more reference) and the
  // network-origin mark. The copy starts with life 0, outside any queue and
  // dispatch.
  Message(const Message& other);
  // As the copy constructor, keeping this message's life, queue state and
  // dispatch watch; the previous attachment is released.
  Message& operator=(const Message& other);
  ~Message();

  // Assignment that answers true.
  bool copy(const Message& other);

  // Messages are often freed on another thread than the one that made them:
  // their blocks go back to their maker instead of into its heap arena.
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size) noexcept;

  // Frees a message its last holder is done with: life 0, then destroyed.
  // A null message is ignored.
  static void destroy(Message* msg);

  const char* get_type() const { return type_; }
  // strlen(get_type()), kept by set_type.
  size_t get_type_length() const { return type_length_; }
  // Cut to kMaxTypeLength characters; null empties the type.
  void set_type(const char* type);
  void set_type(const std::string& type);
  // Exact comparison; null gives false.
  bool is_type(const char* type) const;

  void set_sender(const char* name, int32_t instance);
  void set_sender_name(const char* name);
  void set_sender_name(const std::string& name);
  void set_sender_instance(int32_t instance);
  void set_recipient(const char* name, int32_t instance);
  void set_recipient_name(const char* name);
  void set_recipient_name(const std::string& name);
  void set_recipient_instance(int32_t instance);
  const char* get_sender_name() const { return sender.name; }
  int32_t get_sender_instance() const { return sender.instance; }
  const char* get_recipient_name() const { return recipient.name; }
  int32_t get_recipient_instance() const { return recipient.instance; }
  const EntityInfo& get_sender() const { return sender; }
  const EntityInfo& get_recipient() const { return recipient; }
  // Still addressed as a new message is.
  bool has_default_addresses() const;

  // True for a message that came from the network (the connection entity
  // marks what it receives). Handlers that run code or commands refuse
  // marked messages. Kept by copies and templates, never packed or unpacked;
  // a new message is unmarked. Unrelated to the records' from-bytes mark,
  // which says where values came from.
  bool is_from_network() const { return from_network_; }
  void set_from_network(bool on) { from_network_ = on; }

  // Scripts may hold a message in a box while a handler runs or until they
  // send or free it. The code that hands it to a script marks it; a marked
  // message, when freed or sent on, calls the release hook (installed by
  // the scripting library, which empties the boxes) and loses the mark.
  using ScriptReleaseHook = void (*)(Message* msg);
  static void set_script_release_hook(ScriptReleaseHook hook);
  void set_script_watched(bool on) { script_watched_ = on; }
  bool is_script_watched() const { return script_watched_; }
  // Runs the hook for a marked message and clears the mark.
  void release_script_watch();

  // The optional shared object that travels with the message.
  IManagedObject* get_attachment() const { return attachment_.get(); }
  // Takes a reference of its own (the caller keeps its one); null detaches.
  void set_attachment(IManagedObject* object);

  // Gives the message private copies of its payload, its metadata and, when
  // shared, its attachment (a clone; an attachment that cannot be cloned is
  // dropped, since its plain count must not be shared across threads).
  void detach_data();
  // Empties payload and metadata and releases the attachment.
  void release_data();

  // The packed record: tag, type, sender, recipient, the metadata's length
  // and packed form, then the payload's packed form to the end. Options,
  // priority, life, the attachment and the network-origin mark are not
  // packed. Appends to `out`.
  void pack(std::vector<uint8_t>& out) const;
  // Fills this message from a packed record (outside input). False, with a
  // line saying why, when the record is short, foreign or inconsistent; the
  // message may then be partly filled. Names and the type are cut to their
  // limits. The records read are marked as read from bytes; the
  // network-origin mark is left as it is.
  bool unpack(const void* data, uint32_t size);

  // The long form with the prefix "- debug message -" on standard error.
  void dump() const;
  // The long form: addresses, type, life, payload and metadata. Secret
  // variables show as "<hidden>" (DynamicDataStruct::mark_secret_name).
  void print(const std::string& prefix, std::ostream& out) const;
  // type(sender-->recipient), for example resource_loaded(resource:7-->texture_manager:0).
  std::string short_form() const;
  // As above; "(NULL MESSAGE)" for null.
  static std::string short_form(const Message* msg);

  // Live messages of the process; exact whenever no other thread makes or
  // frees one meanwhile.
  static int32_t get_message_count();
  // Tracking records every message created while it is on in a live list,
  // for the dumps. Meant to be switched on before the first message exists;
  // a recorded message leaves the list when destroyed whatever the switch
  // says by then.
  static void set_track_messages(bool on);
  static bool get_track_messages();
  // Writes every tracked message to "message_dump.txt" in the working
  // folder; nothing while tracking is off.
  static void dump_message_list();

  // The fields are ordered so that a message with short names and type
  // touches its first four lines only: the words first, then the two
  // addresses and the type, each used from its start.
  DynamicDataStruct metadata;
  // The recipient's record as the queue found it when the message was
  // pushed, so that delivery need not look it up again; ignored unless it
  // still stands at `recipient`. Not copied.
  CountedPtr<EntityRecord> recipient_record;

 private:
  CountedPtr<IManagedObject> attachment_;

 public:
  // Set only while an entity dispatches the message: the dispatcher's own
  // reference to it. A handler that re-sends or frees the message clears
  // that reference, so the dispatcher knows it no longer holds it.
  Message** dispatch_watch = nullptr;
  int32_t life = 0;
  int32_t priority = NORMAL;
  uint32_t options = MO_NO_OPTIONS;

 private:
  uint32_t type_length_ = 0;
  // Slot in the live list; moved by other messages' destruction, so read and
  // written only under the list's lock. Valid while tracked_.
  uint32_t registry_index_ = 0;

 public:
  // True while the message sits in a queue.
  bool in_queue = false;

 private:
  // Set at creation, before the message is seen by anyone else.
  bool tracked_ = false;
  bool from_network_ = false;
  bool script_watched_ = false;

 public:
  // Only the name and the type up to their terminators are written: what
  // lies past them is unspecified.
  EntityInfo recipient{EntityInfo::Unfilled{}};
  EntityInfo sender{EntityInfo::Unfilled{}};

 private:
  char type_[kMaxTypeLength + 1];

  // Counts the message and, with tracking on, records it; then the leak check.
  void register_message();
  void unregister_message();
};
