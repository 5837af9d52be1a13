/*
 * Checks how an entity dispatches, sends, forwards and gives up messages, by watching a test
 * entity that notes its handler calls, a poster that collects what is sent and a logger that keeps
 * its lines. Messages are mostly raw heap pointers, so ownership is followed through life, which a
 * send raises by one, and dispatch_watch, which is null again once a dispatch is over.
 * input_message returns true when a handler took the message over and false when the deliverer
 * still holds it. The fixture compares the number of live messages before and after each test, so
 * a leak fails the test that caused it.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_extension.h"
#include "core_engine/entity_system/message.h"
#include "tests/core_engine/entity_system/counting_poster.h"
#include "tests/support/recording_logger.h"

using DDS = DynamicDataStruct;

namespace {

// An entity that records what runs and can act inside its handlers.
class Probe : public Entity {
 public:
  // The poster may be null, which gives an entity whose sends end in a log line. After
  // register_message_handlers() the table holds two types, shutdown_entity and
  // recipient_not_available, so a test that counts types must include them.
  Probe(const char* name, int32_t instance, MessagePoster* poster) {
    set_info(name, instance);
    set_message_poster(poster);
    register_message_handlers();
  }

  void first(Message* msg) { ran("first", msg); }
  void second(Message* msg) { ran("second", msg); }
  // The fallback of the dispatch: it runs when no handler is found, or after a handler registered
  // with skip set to false that left the message in place. Returning false declines the message,
  // which leads to the unhandled warning only if no handler ran.
  bool process_message(Message* msg) override {
    calls.push_back("process");
    return process_result;
  }

  // The name is noted before the action runs, so nested dispatches appear in the order they began.
  // The action may free or send the message, so msg must not be touched after it.
  void ran(const std::string& what, Message* msg) {
    calls.push_back(what);
    if (action) action(*this, msg);
  }

  std::vector<std::string> calls;
  bool process_result = false;
  std::function<void(Probe&, Message*)> action;
};

// Writes into a list owned by the probe, so that extension calls and process_message calls share
// one order. The list must outlive the extension's last handled message.
class Answering : public EntityExtension {
 public:
  explicit Answering(std::vector<std::string>* calls, std::string tag = "extension")
      : calls_(calls), tag_(std::move(tag)) {}
  void handle(Message*) { calls_->push_back(tag_); }

 private:
  std::vector<std::string>* calls_;
  std::string tag_;
};

// Can answer a message type but is not an Answering, so the lookup for an Answering handler has to
// pass it by.
class OtherExtension : public EntityExtension {};

class EntityTest : public testing::Test {
 protected:
  void SetUp() override {
    start = Message::get_message_count();
    // Drops lines logged before the test, so logged() returns only what the test itself caused.
    logger.take();
  }
  // Runs after the locals of the test body are gone. The messages kept by the poster are then the
  // last ones to free, which is why clear() must come before the count is compared.
  void TearDown() override {
    poster.clear();
    EXPECT_EQ(Message::get_message_count(), start);
  }

  // Taking the calls empties the logger, so lines of other levels are lost and a second call sees
  // only what was logged in between. Check one level per step.
  std::vector<RecordingLogger::Call> logged(int level) {
    std::vector<RecordingLogger::Call> out;
    for (auto& call : logger.take()) {
      if (call.level == level) out.push_back(call);
    }
    return out;
  }

  // A message as a queue delivers it: heap, one life (the queue's).
  static Message* delivered(const char* type, uint32_t options = 0) {
    // No smart pointer owns the result: the test must destroy it, or have it sent so that the
    // poster frees it.
    auto* msg = std::make_unique<Message>().release();
    msg->set_type(type);
    msg->set_sender("sender", 5);
    msg->set_recipient("probe", 3);
    msg->options = options;
    msg->life = 1;
    return msg;
  }

  RecordingLogger logger;
  CountingPoster poster;
  int32_t start = 0;
};

}  // namespace

// Each case delivers one "ping" to a fresh probe and compares the calls and warnings. No handler
// here gives the message away, so input_message returns false throughout, even where
// process_message accepts it: the result is about ownership, not about being handled.
TEST_F(EntityTest, DispatchByHandlerTable) {
  // The addresses come from delivered(): recipient probe:3, sender sender:5.
  const std::string unhandled = "(probe:3) Unhandled message type (ping) from sender:5";
  const struct {
    const char* name;
    std::function<void(Probe&)> setup;
    uint32_t options;
    std::vector<std::string> calls;
    std::vector<std::string> warnings;
  } cases[] = {
      {"a type registered twice keeps the second handler",
       [](Probe& p) {
         p.add_message_handler("ping", &Probe::first);
         p.add_message_handler("ping", &Probe::second);
       },
       0,
       {"second"},
       {}},
      {"skip: process_message does not follow",
       [](Probe& p) { p.add_message_handler("ping", &Probe::first, true); },
       0,
       {"first"},
       {}},
      {"no skip: process_message follows, declining without a warning",
       [](Probe& p) { p.add_message_handler("ping", &Probe::first, false); },
       0,
       {"first", "process"},
       {}},
      {"no handler, declined: one warning", [](Probe&) {}, 0, {"process"}, {unhandled}},
      {"no handler, declined, the option silences it",
       [](Probe&) {},
       Message::MO_DROP_IF_NO_HANDLER,
       {"process"},
       {}},
      {"no handler, taken by process_message",
       [](Probe& p) { p.process_result = true; },
       0,
       {"process"},
       {}},
      {"handlers disabled",
       [](Probe& p) {
         p.add_message_handler("ping", &Probe::first);
         // Disabling makes the dispatch pass over the "ping" handler registered just before, so
         // the message is declined and warned about as if there were no handler.
         p.set_handlers_enabled(false);
       },
       0,
       {"process"},
       {unhandled}},
      {"a handler of another type",
       [](Probe& p) { p.add_message_handler("pong", &Probe::first); },
       0,
       {"process"},
       {unhandled}},
      {"function handler",
       [](Probe& p) {
         // A function handler receives a plain Entity pointer. The cast holds because only a Probe
         // registers this function. Left at its default, the skip argument keeps process_message
         // from following.
         p.add_function_handler("ping", [](Entity* e, Message* m) {
           static_cast<Probe*>(e)->ran(std::string("function ") + m->get_type(), m);
         });
       },
       0,
       {"function ping"},
       {}},
      {"extension handler: the first extension that answers and is of the class",
       [](Probe& p) {
         // Four extensions try the lookup in order: the first answers "ping" but has the wrong
         // class, the second has the right class but does not answer, the third fits both and
         // runs, and the fourth fits too but is not reached. Skip is false, so process_message
         // follows.
         auto other = std::make_unique<OtherExtension>();
         other->add_message_type("ping");
         p.add_extension(std::move(other));
         auto silent = std::make_unique<Answering>(&p.calls, "not answering");
         p.add_extension(std::move(silent));
         auto first = std::make_unique<Answering>(&p.calls, "first extension");
         first->add_message_type("ping");
         p.add_extension(std::move(first));
         auto second = std::make_unique<Answering>(&p.calls, "second extension");
         second->add_message_type("ping");
         p.add_extension(std::move(second));
         p.add_extension_handler("ping", &Answering::handle, false);
       },
       0,
       {"first extension", "process"},
       {}},
      {"extension handler with no extension answering",
       [](Probe& p) { p.add_extension_handler("ping", &Answering::handle); },
       0,
       {},
       {}},
  };
  // In the last case the table entry counts as a handler although no extension answers: neither
  // process_message nor the warning follows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Probe probe("probe", 3, &poster);
    c.setup(probe);
    Message* msg = delivered("ping", c.options);
    EXPECT_FALSE(probe.input_message(msg));
    EXPECT_EQ(probe.calls, c.calls);
    std::vector<std::string> warnings;
    for (const auto& call : logged(Logger::WARNING)) {
      EXPECT_EQ(call.module, "Entity");
      warnings.push_back(call.message);
    }
    EXPECT_EQ(warnings, c.warnings);
    // Not taken over: the deliverer still holds it, unwatched.
    EXPECT_EQ(msg->dispatch_watch, nullptr);
    EXPECT_EQ(msg->life, 1);
    // The current type is set only for the length of a dispatch.
    EXPECT_STREQ(probe.get_current_type(), "");
    EXPECT_TRUE(poster.posted.empty());
    Message::destroy(msg);
  }
}

// The shutdown handler replies through the poster, while recipient_not_available is absorbed
// without a reply. Neither message reaches process_message, hence the empty call list, and both
// remain with the deliverer.
TEST_F(EntityTest, BaseHandlersAnswerShutdown) {
  Probe probe("probe", 3, &poster);
  EXPECT_TRUE(probe.has_message_handler("shutdown_entity"));
  EXPECT_TRUE(probe.has_message_handler("recipient_not_available"));
  EXPECT_EQ(probe.get_message_types().size(), 2u);

  Message* shutdown = delivered("shutdown_entity");
  Message* not_available = delivered("recipient_not_available");
  EXPECT_FALSE(probe.input_message(shutdown));
  EXPECT_FALSE(probe.input_message(not_available));
  EXPECT_TRUE(probe.calls.empty());
  EXPECT_TRUE(logged(Logger::WARNING).empty());
  ASSERT_EQ(poster.posted.size(), 1u);
  const Message* ready = poster.posted[0];
  EXPECT_STREQ(ready->get_type(), "ready_to_shutdown");
  EXPECT_EQ(ready->sender, EntityInfo("probe", 3));
  EXPECT_EQ(ready->recipient, EntityInfo("entity_manager", 0));
  EXPECT_EQ(ready->life, 1);
  EXPECT_TRUE(ready->empty());
  Message::destroy(shutdown);
  Message::destroy(not_available);
}

TEST_F(EntityTest, HandlerThatResendsOrFreesTakesTheMessageOver) {
  const struct {
    const char* name;
    std::function<void(Probe&, Message*)> action;
    bool posted;
  } cases[] = {
      {"send_message with a type",
       [](Probe& p, Message* m) { p.send_message("pong", "other", 2, m); }, true},
      {"send_message of the filled message",
       [](Probe& p, Message* m) {
         m->set_type("pong");
         m->set_recipient("other", 2);
         m->sender = p.get_info();
         p.send_message(m);
       },
       true},
      {"delete_msg", [](Probe& p, Message* m) { p.delete_msg(m); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Probe probe("probe", 3, &poster);
    // Registered without skip, so process_message would be called next if the dispatcher did not
    // notice that the message is gone.
    probe.add_message_handler("ping", &Probe::first, false);
    probe.action = c.action;
    Message* msg = delivered("ping");
    EXPECT_TRUE(probe.inner_input_message(msg));
    // A message taken over is never handed to process_message.
    EXPECT_EQ(probe.calls, std::vector<std::string>{"first"});
    if (c.posted) {
      ASSERT_EQ(poster.posted, std::vector<Message*>{msg});
      // The message arrived with life 1 and sending adds one. Finding 1 instead of 2 shows that
      // the deliverer's life was given up when the handler took the message over.
      EXPECT_EQ(msg->life, 1);
      EXPECT_EQ(msg->dispatch_watch, nullptr);
      EXPECT_STREQ(msg->get_type(), "pong");
      EXPECT_EQ(msg->recipient, EntityInfo("other", 2));
      EXPECT_EQ(msg->sender, EntityInfo("probe", 3));
    } else {
      EXPECT_TRUE(poster.posted.empty());
      // msg dangles here, so the count of live messages is the only way to see that it was freed.
      EXPECT_EQ(Message::get_message_count(), start);
    }
    // Frees the message posted by this case, so that the count in the delete_msg case can be
    // compared with start.
    poster.clear();
  }
  EXPECT_TRUE(logged(Logger::WARNING).empty());
}

TEST_F(EntityTest, OwnershipPassesThroughNestedDispatch) {
  // "relay" hands its message synchronously to a second entity.
  Probe outer("outer", 1, &poster);
  Probe inner("inner", 2, &poster);
  outer.add_message_handler("ping", &Probe::first);
  inner.add_message_handler("ping", &Probe::first);
  // The result of the inner dispatch is ignored on purpose: the outer dispatcher has to learn that
  // the message is gone without help from its handler.
  outer.action = [&](Probe&, Message* m) { inner.input_message(m); };

  // The inner handler re-sends: neither dispatcher holds it afterwards.
  inner.action = [](Probe& p, Message* m) { p.send_message(m); };
  Message* msg = delivered("ping");
  EXPECT_TRUE(outer.input_message(msg));
  EXPECT_EQ(poster.posted, std::vector<Message*>{msg});
  EXPECT_EQ(msg->life, 1);
  EXPECT_EQ(msg->dispatch_watch, nullptr);
  poster.clear();

  // The inner one keeps it; the outer one then re-sends it.
  inner.action = nullptr;
  outer.action = [&](Probe& p, Message* m) {
    EXPECT_FALSE(inner.input_message(m));
    // The outer dispatch is still running, so the message must still be watched after the inner
    // one returns. Were the watch lost here, the outer dispatcher would not notice the send that
    // follows.
    EXPECT_NE(m->dispatch_watch, nullptr);
    p.send_message(m);
  };
  msg = delivered("ping");
  EXPECT_TRUE(outer.input_message(msg));
  EXPECT_EQ(poster.posted, std::vector<Message*>{msg});
  EXPECT_EQ(msg->life, 1);
}

TEST_F(EntityTest, SendingCountsOneLifeAndSetsTheAddresses) {
  Probe probe("probe", 3, &poster);
  probe.send_message("hello", "other", 2);
  auto* mine = std::make_unique<Message>().release();
  // Sending adds one life to those the message already has: 2 becomes 3 here, while a fresh
  // message goes from 0 to 1.
  mine->life = 2;
  // The instance 9 counts only together with a sender name. Here it is ignored and the sender is
  // probe:3, whereas "origin" with 9 in the next send gives origin:9.
  probe.send_message(std::string("hello"), std::string("other"), 2, mine, std::string(), 9);
  auto* relayed = std::make_unique<Message>().release();
  probe.send_message("hello", "other", 2, relayed, "origin", 9);
  ASSERT_EQ(poster.posted.size(), 3u);
  EXPECT_EQ(poster.posted[0]->life, 1);
  EXPECT_STREQ(poster.posted[0]->get_type(), "hello");
  EXPECT_EQ(poster.posted[0]->sender, EntityInfo("probe", 3));
  EXPECT_EQ(poster.posted[0]->recipient, EntityInfo("other", 2));
  EXPECT_EQ(mine->life, 3);
  // An empty sender name means this entity.
  EXPECT_EQ(mine->sender, EntityInfo("probe", 3));
  EXPECT_EQ(relayed->sender, EntityInfo("origin", 9));

  // A message marked for deletion is not sent and stays with the caller.
  auto* doomed = std::make_unique<Message>().release();
  doomed->life = -1;
  probe.send_message("hello", "other", 2, doomed);
  EXPECT_EQ(poster.posted.size(), 3u);
  const auto warnings = logged(Logger::WARNING);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].message, "(probe:3) Sending a message with deletion flag");
  // The refused message never reached the poster, so clear() in TearDown would not free it.
  Message::destroy(doomed);
}

// The entity's own name, given as its own buffer or as a copy, addresses it
// the same way, with the instance given.
TEST_F(EntityTest, SendingToTheOwnNameAddressesAsAnyName) {
  Probe probe("probe", 3, &poster);
  const std::string copy = "probe";
  struct Case {
    const char* name;
    int32_t instance;
  };
  // get_name() points into the probe's own storage, while copy holds the same text at another
  // address. Instance 7 shows that the given instance is used rather than the probe's own 3.
  const Case cases[] = {{probe.get_name(), 3}, {probe.get_name(), 7}, {copy.c_str(), 3}};
  for (const Case& c : cases) {
    auto* msg = std::make_unique<Message>().release();
    // A longer recipient is left in place so that any remainder of it behind "probe" would show up
    // in the comparison.
    msg->set_recipient("a much longer name left from before", 1);
    probe.send_message("note", c.name, c.instance, msg);
  }
  ASSERT_EQ(poster.posted.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const Message& sent = *poster.posted[i];
    EXPECT_EQ(sent.recipient, EntityInfo("probe", cases[i].instance));
    EXPECT_STREQ(sent.get_recipient_name(), "probe");
    EXPECT_EQ(sent.sender, EntityInfo("probe", 3));
  }
}

TEST_F(EntityTest, SendingWithoutAPosterLogsAndFrees) {
  Probe lonely("lonely", 4, nullptr);
  const std::string severe =
      "(lonely:4) Entity lonely: 4 attempts to send a message with unconfigured message poster";

  // The failed send also prints the message to standard output, so that is captured and compared
  // too.
  testing::internal::CaptureStdout();
  lonely.send_message("hello", "other", 2);
  const std::string printed = testing::internal::GetCapturedStdout();
  // The dump shows the message as it would have been posted, with both addresses set and the life
  // of the send already added, hence life: 1.
  EXPECT_EQ(printed,
            std::string(56, '-') + "\n( MSG hello, life: 1 )\n( lonely : 4\n( other : 2\n\n");
  auto severe_lines = logged(Logger::ERROR_SEVERE);
  ASSERT_EQ(severe_lines.size(), 1u);
  EXPECT_EQ(severe_lines[0].message, severe);
  EXPECT_EQ(severe_lines[0].module, "Entity");
  EXPECT_EQ(Message::get_message_count(), start);

  // From inside a dispatch the message is taken over, then freed.
  lonely.add_message_handler("ping", &Probe::first);
  lonely.action = [](Probe& p, Message* m) { p.send_message("pong", "other", 2, m); };
  testing::internal::CaptureStdout();
  // The pointer is not kept because the message is freed during the dispatch. The true result
  // tells the deliverer not to touch it again.
  EXPECT_TRUE(lonely.input_message(delivered("ping")));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(logged(Logger::ERROR_SEVERE).size(), 1u);
  EXPECT_EQ(Message::get_message_count(), start);
}

TEST_F(EntityTest, BlockedEntityDropsAndRefuses) {
  Probe probe("probe", 3, &poster);
  probe.add_message_handler("ping", &Probe::first);
  probe.block_messages();
  probe.send_message("hello", "other", 2);
  EXPECT_TRUE(poster.posted.empty());
  Message* msg = delivered("ping");
  EXPECT_FALSE(probe.input_message(msg));
  EXPECT_FALSE(probe.input_message("ping"));
  EXPECT_TRUE(probe.calls.empty());
  // Only msg is alive: neither the refused send nor the refused input by type left a message
  // behind.
  EXPECT_EQ(Message::get_message_count(), start + 1);
  probe.unblock_messages();
  // A refusal does not consume the message, so the same one can be delivered again after
  // unblocking.
  EXPECT_FALSE(probe.input_message(msg));
  EXPECT_EQ(probe.calls, std::vector<std::string>{"first"});
  Message::destroy(msg);
}

TEST_F(EntityTest, InputMessageByType) {
  Probe probe("probe", 3, &poster);
  probe.add_message_handler("ping", &Probe::first);
  // Kept by the handler: freed again, not consumed.
  EXPECT_FALSE(probe.input_message(std::string("ping")));
  EXPECT_EQ(Message::get_message_count(), start);
  // Re-sent by the handler: consumed, with this entity as sender.
  probe.action = [](Probe& p, Message* m) { p.send_message("pong", "other", 2, m); };
  EXPECT_TRUE(probe.input_message("ping"));
  ASSERT_EQ(poster.posted.size(), 1u);
  EXPECT_EQ(poster.posted[0]->sender, EntityInfo("probe", 3));
  EXPECT_EQ(poster.posted[0]->life, 1);

  // With a message: the type is set, the caller keeps it.
  Message local;
  // The action must go before a message on the stack is delivered, since sending it would hand the
  // poster a pointer to a local that it would later free.
  probe.action = nullptr;
  EXPECT_FALSE(probe.input_message("ping", &local));
  EXPECT_STREQ(local.get_type(), "ping");
  // One handler call for each of the three inputs, whichever overload was used.
  EXPECT_EQ(probe.calls.size(), 3u);
}

// The inner dispatch happens while the outer one is still running, so the current type has to be
// put back, not just cleared, when the inner one ends.
TEST_F(EntityTest, NewMessagesTakeTheCurrentType) {
  Probe probe("probe", 3, &poster);
  probe.add_message_handler("outer", &Probe::first);
  probe.add_message_handler("inner", &Probe::second);
  std::string type_after_inner;
  probe.action = [&](Probe& p, Message* m) {
    // The same action runs for "inner" as well; without this return it would input "inner" from
    // within itself without end.
    if (!m->is_type("outer")) return;
    p.input_message("inner");
    // new_msg() hands over a message that nobody else holds, so the caller has to free it.
    std::unique_ptr<Message> made(p.new_msg());
    type_after_inner = made->get_type();
    EXPECT_EQ(made->sender, EntityInfo("probe", 3));
  };
  Message* msg = delivered("outer");
  EXPECT_FALSE(probe.input_message(msg));
  EXPECT_EQ(type_after_inner, "outer");
  std::unique_ptr<Message> outside(probe.new_msg());
  EXPECT_STREQ(outside->get_type(), "");
  EXPECT_FALSE(outside->is_from_network());

  msg->set_from_network(true);
  // A template passes on its type, sender and network flag but not its life: msg has 1, the new
  // message 0.
  std::unique_ptr<Message> from_template(probe.new_msg(msg));
  EXPECT_STREQ(from_template->get_type(), "outer");
  EXPECT_EQ(from_template->sender, EntityInfo("sender", 5));
  EXPECT_EQ(from_template->life, 0);
  EXPECT_TRUE(from_template->is_from_network());
  Message::destroy(msg);
}

TEST_F(EntityTest, ForwardingRecordsTheChain) {
  Probe a("a", 1, &poster);
  Probe b("b", 2, &poster);
  // The original can live on the stack because forwarding posts a copy and leaves the original
  // with its owner.
  Message original;
  original.set_type("report");
  original.set_int_var("value", 7);
  original.set_from_network(true);

  a.forward_message(&original, "b", 2);
  ASSERT_EQ(poster.posted.size(), 1u);
  b.forward_message(poster.posted[0], std::string("c"), 0);
  ASSERT_EQ(poster.posted.size(), 2u);
  const Message* last = poster.posted[1];
  EXPECT_STREQ(last->get_type(), "report");
  EXPECT_EQ(last->get_int_var("value"), 7);
  // The sender is always the latest forwarder; the earlier ones are found only in the chain.
  EXPECT_EQ(last->sender, EntityInfo("b", 2));
  EXPECT_EQ(last->recipient, EntityInfo("c", 0));
  EXPECT_EQ(last->life, 1);
  EXPECT_TRUE(last->is_from_network());
  const DDS& chain = last->metadata.get_dynamic_data_struct_var("forward_chain");
  // The two arrays run in parallel: entry 0 is a:1 and entry 1 is b:2, oldest first.
  EXPECT_EQ(chain.get_string_array_var("names"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(chain.get_int_array_var("instances"), (std::vector<int32_t>{1, 2}));
  // Each copy has its own chain; the original has none.
  EXPECT_EQ(poster.posted[0]
                ->metadata.get_dynamic_data_struct_var("forward_chain")
                .get_string_array_var("names"),
            std::vector<std::string>{"a"});
  EXPECT_FALSE(original.metadata.is_var("forward_chain"));
  EXPECT_EQ(original.life, 0);

  // A chain of the wrong shape, as a peer may send it, starts afresh.
  Message odd;
  // An integer stands where a nested struct is expected.
  odd.metadata.set_int_var("forward_chain", 5);
  a.forward_message(&odd, "b", 2);
  DDS oddly_nested;
  // Here the nested struct exists, but "names" is a string instead of an array and "instances" is
  // absent.
  oddly_nested.set_str_var("names", "x");
  Message odder;
  odder.metadata.set_dynamic_data_struct_var("forward_chain", &oddly_nested);
  a.forward_message(&odder, "b", 2);
  ASSERT_EQ(poster.posted.size(), 4u);
  // Entries 0 and 1 came from the well formed chain above; 2 and 3 are the copies of odd and
  // odder.
  for (size_t i : {2u, 3u}) {
    const DDS& fresh = poster.posted[i]->metadata.get_dynamic_data_struct_var("forward_chain");
    EXPECT_EQ(fresh.get_string_array_var("names"), std::vector<std::string>{"a"});
    EXPECT_EQ(fresh.get_int_array_var("instances"), std::vector<int32_t>{1});
  }
}

TEST_F(EntityTest, ExtensionsAreOwnedAndListedOnce) {
  auto probe = std::make_unique<Probe>("probe", 3, &poster);
  // Never had extensions: removal says nothing.
  OtherExtension stranger;
  EXPECT_EQ(probe->remove_extension(&stranger), nullptr);
  EXPECT_TRUE(logged(Logger::WARNING).empty());

  EntityExtension* added = probe->add_extension(std::make_unique<Answering>(&probe->calls));
  ASSERT_NE(added, nullptr);
  // For a moment two owners hold the same extension. The add must recognise the pointer and let
  // the second owner go without deleting, or the probe would keep a dangling one.
  EXPECT_EQ(probe->add_extension(std::unique_ptr<EntityExtension>(added)), added);
  // Now that the probe has an extension, removing an unknown one does warn, unlike the call above.
  EXPECT_EQ(probe->remove_extension(&stranger), nullptr);
  std::vector<std::string> warnings;
  for (const auto& call : logged(Logger::WARNING)) warnings.push_back(call.message);
  EXPECT_EQ(warnings, (std::vector<std::string>{"Entity extension already registered",
                                                "Entity extension not registered"}));

  // Removal passes ownership back to the caller, so the extension can be added again.
  std::unique_ptr<EntityExtension> back = probe->remove_extension(added);
  EXPECT_EQ(back.get(), added);
  probe->add_extension(std::move(back));
  probe.reset();  // frees the extension with the entity (checked by the sanitizer)
}

TEST_F(EntityTest, IdentityAndSignals) {
  // The name has 64 characters and is cut to kMaxNameLength when it is stored.
  Probe probe("a_name_well_beyond_the_fifty_nine_characters_an_address_can_hold", 3, &poster);
  EXPECT_EQ(std::string(probe.get_name()).size(), EntityInfo::kMaxNameLength);
  probe.set_info("probe", 3);
  EXPECT_EQ(probe.get_info(), EntityInfo("probe", 3));
  EXPECT_EQ(probe.get_description(), "Entity probe:3");
  EXPECT_EQ(probe.get_message_queue(), nullptr);
  EXPECT_TRUE(probe.takes_undelivered_messages());
  // The getter returns a reference, so the setting is changed by assigning to it.
  probe.takes_undelivered_messages() = false;
  EXPECT_FALSE(probe.takes_undelivered_messages());
  EXPECT_TRUE(probe.try_lock());
  // try_lock() already took the lock once, so two unlocks are needed to release it.
  probe.lock();  // recursive
  probe.unlock();
  probe.unlock();

  std::vector<std::pair<std::string, int32_t>> deleted;
  probe.deletion_signal().connect(
      [&](const std::string& name, int32_t instance) { deleted.emplace_back(name, instance); });
  // Only the signal is expected to fire. The probe is a local, so suicide() must not delete it.
  probe.suicide();
  EXPECT_EQ(deleted, (std::vector<std::pair<std::string, int32_t>>{{"probe", 3}}));

  // A null message is reported as a minor error that carries the prefix, and nothing is read from
  // it.
  Entity::print_message(nullptr, "prefix");
  const auto minor = logged(Logger::ERROR_MINOR);
  ASSERT_EQ(minor.size(), 1u);
  EXPECT_EQ(minor[0].message, "Attempt to print a null message: prefix");
}
