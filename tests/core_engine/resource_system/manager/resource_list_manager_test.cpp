/*
 * Drives one ResourceListManager inside a small simulated world and checks its answers, its log
 * lines and the messages it sends out. A test posts a message to "list_manager":0, lets the world
 * run some frames, then reads the manager's getters or looks at what recorder entities received.
 * ListWorld sets this up: take() delivers whole lists, ask() delivers requests and notices, and
 * notify() builds the notice for a single entry. A table of small cases covers lookups and list
 * handling, and separate tests cover stored previews, senders on the network, the list held in
 * resource 0, relayed editing and the editor handshake. The last test leaves the frames out and
 * calls the manager directly while other threads read from it.
 */
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/connection_manager_base.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/codecs/decompressor.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/platform/file_system.h"
#include "core_engine/resource_system/manager/data_resource_entity.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/resource_type_labels.h"
#include "core_engine/resource_system/sdb/sdb_file.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

namespace {

using resource_test::Recorder;
using resource_test::World;

using resource_test::list_message;
using Row = resource_test::ListRow;

// A connection manager that sends nowhere: only its ready gate is watched.
class QuietConnectionManager : public ConnectionManagerBase {
 public:
  void send_message(const Message&) override {}
};

// A world with "list_manager":0 and a client entity "client":1.
class ListWorld : public World {
 public:
  // With no server the init message carries no server_name, which is how the tests get a manager
  // that knows of no resource server. The entity type has to be registered before the entity is
  // initialized, and get_instance() is read only after that, since the manager is created by the
  // registered factory.
  explicit ListWorld(const char* server = nullptr) {
    manager->register_entity_type("list_manager",
                                  [] { return std::make_unique<ResourceListManager>(); });
    auto* init = new Message;
    if (server) {
      init->set_str_var("server_name", server);
      init->set_int_var("server_instance", 0);
    }
    manager->initialize_entity("list_manager", 0, "list_manager", init);
    list = ResourceListManager::get_instance();
    client = add_recorder("client", 1);
    frames();
  }

  // From the resource manager, or from `sender` over the network.
  void take(Message* msg, const char* sender = "resource_manager", bool from_network = false) {
    // The origin flag travels on the message itself, so it is set before the post. The sender's
    // instance is fixed at 0, which matches the server_instance the constructor gives, so a sender
    // named like the server counts as that server.
    msg->set_from_network(from_network);
    post("resource_list", "list_manager", 0, msg, sender, 0);
    frames();
  }

  // With the defaults this posts an empty message as "client":1, the recorder made in the
  // constructor, so a reply ends up in client->received. Frames are run before returning, so the
  // result can be checked on the next line.
  void ask(const char* type, Message* msg = nullptr, const char* from = "client",
           int32_t instance = 1, bool from_network = false) {
    if (!msg) msg = new Message;
    msg->set_from_network(from_network);
    post(type, "list_manager", 0, msg, from, instance);
    frames();
  }

  // Not owned here: the factory hands the entity over as a unique_ptr, so this pointer must not be
  // used once the world is gone.
  ResourceListManager* list = nullptr;
  Recorder* client = nullptr;
};

// Several fields follow from the arguments: notify(7, "Seven", "5,9") gives the file name
// "Seven.dds", size 70 and version 2. No md5 is set. The delete tests pass empty texts, as there
// only the id matters.
Message* notify(int32_t id, const std::string& description, const std::string& dependences) {
  auto* msg = new Message;
  msg->set_int_var("resource_id", id);
  msg->set_str_var("description", description.c_str());
  msg->set_str_var("dependences", dependences.c_str());
  msg->set_str_var("filename", (description + ".dds").c_str());
  msg->set_str_var("name", "TEXTURE");
  msg->set_int_var("size", id * 10);
  msg->set_int_var("version", 2);
  return msg;
}

}  // namespace

// Each case names a rule and holds a function that runs against its own world. The order of the
// cases carries no meaning, so a new one can go anywhere in the table.
TEST(ResourceListManager, ListEdgeCases) {
  struct Case {
    const char* what;
    std::function<void(ListWorld&)> run;
  };
  // The length is given because the ninth byte is zero: built from the literal alone, the string
  // would end after eight bytes. The manager takes the 16 raw bytes and get_md5() gives them back
  // as 32 lower-case hex digits.
  const std::string digest("\x01\x23\x45\x67\x89\xab\xcd\xef\x00\x10\x20\x30\x40\x50\x60\xff", 16);
  const Case cases[] = {
      {"unlisted ids give neutral values",
       [](ListWorld& w) {
         w.take(list_message({{5, "Five"}}));
         EXPECT_EQ(w.list->get_description(6), "No description");
         EXPECT_EQ(w.list->get_version(6), 0);
         EXPECT_EQ(w.list->get_type_name(6), "");
         EXPECT_EQ(w.list->get_size(6), 0);
         EXPECT_EQ(w.list->get_md5(6), "");
         // Descriptions are also searched by partial text, and "Five" contains the empty text. The
         // -1 therefore shows that an empty query is turned away before that search, instead of
         // finding entry 5.
         EXPECT_EQ(w.list->find_id_by_description(""), -1);
         EXPECT_EQ(w.list->find_id_by_filename(""), -1);
       }},
      {"file names match without case and with - as _",
       [](ListWorld& w) {
         w.take(list_message(
             {{2, "Dirt", "TEXTURE", "dirt.dds"}, {3, "Grass", "TEXTURE", "grass_01.dds"}}));
         // Both sides are brought to one form before comparing: "Grass-01.DDS" and "grass_01.dds"
         // both become "grass_01.dds".
         EXPECT_EQ(w.list->find_id_by_filename("Grass-01.DDS"), 3);
         EXPECT_EQ(w.list->find_id_by_filename("grass-02.dds"), -1);
       }},
      {"the later of two descriptions equal but for case wins",
       [](ListWorld& w) {
         w.take(list_message({{1, "Rock"}, {2, "ROCK"}, {3, "Moss"}}));
         // "Rock" and "ROCK" share one key in the index, and the later entry, 2, replaces the
         // earlier. The partial search below walks the list from the front, so "OC", which is in
         // both, gives 1. The two ways of matching thus settle a tie from opposite ends.
         EXPECT_EQ(w.list->find_id_by_description("rock"), 2);
         EXPECT_EQ(w.list->get_type_id("rock"), 2);
         // Not in the index: the first description containing the text.
         EXPECT_EQ(w.list->find_id_by_description("OC"), 1);
         EXPECT_EQ(w.list->find_id_by_description("lava"), -1);
       }},
      {"a search text matches descriptions, file names and the exact id",
       [](ListWorld& w) {
         // Searching for "12" finds 12 by its id, 30 by its description and 31 by its file name.
         // Entry 112 stays out, because an id must equal the whole text and not merely contain it.
         w.take(list_message({{12, "Wall"},
                              {30, "Tile 12b"},
                              {31, "Floor", "MESH", "a12.mesh"},
                              {112, "Other"},
                              {40, "Nothing"}}));
         auto* search = new Message;
         search->set_str_var("searchstr", "12");
         w.ask("get_resource_type_list", search);
         ASSERT_EQ(w.client->count("resource_list"), 1u);
         const Message reply = w.client->of_type("resource_list")[0];
         EXPECT_EQ(reply.get_int_array_var("ids"), (std::vector<int32_t>{12, 30, 31}));
         EXPECT_EQ(reply.get_string_array_var("names"),
                   (std::vector<std::string>{"TEXTURE", "TEXTURE", "MESH"}));
         // A type alone must be a registered one, compared exactly.
         register_resource_type_label("MESH", "Mesh");
         // Only "MESH" is registered, so "mesh" brings a warning and no reply. That is why the
         // client's count goes from 1 to 2 over these two requests and not to 3.
         auto* unknown = new Message;
         unknown->set_str_var("type", "mesh");
         w.ask("get_resource_type_list", unknown);
         auto* known = new Message;
         known->set_str_var("type", "MESH");
         w.ask("get_resource_type_list", known);
         // Labels are registered through free functions and not through the world, so a new world
         // would not clear this one. It is taken out here to keep it from reaching the cases that
         // follow.
         unregister_resource_type_label("MESH");
         EXPECT_TRUE(World::contains(w.log_lines(Logger::WARNING),
                                     "Requested type (mesh) doesnt exist!\n"));
         ASSERT_EQ(w.client->count("resource_list"), 2u);
         EXPECT_EQ(w.client->of_type("resource_list")[1].get_int_array_var("ids"),
                   std::vector<int32_t>{31});
       }},
      {"requests before the first list are answered after it, in order",
       [](ListWorld& w) {
         w.ask("get_resource_type_list");
         auto* by_type = new Message;
         by_type->set_str_var("type", "Texture");
         w.ask("get_list_by_type", by_type);
         auto* search = new Message;
         // Unlike the two requests before it, this one is not kept for later. After the list
         // arrives the client has exactly two messages, and neither is a filename_search_response.
         search->set_str_var("filename", "g");
         w.ask("search_by_filename", search);
         EXPECT_TRUE(w.client->received.empty());
         EXPECT_TRUE(World::contains(w.log_lines(Logger::ERROR_MINOR),
                                     "Trying to obtain resource list while not ready\n"));
         w.take(list_message({{4, "Grass", "TEXTURE", "g.dds", 3}, {6, "Tree", "MESH", "t.mesh"}}));
         ASSERT_EQ(w.client->received.size(), 2u);
         EXPECT_STREQ(w.client->received[0].get_type(), "resource_list");
         EXPECT_EQ(w.client->received[0].get_int_array_var("ids"), (std::vector<int32_t>{4, 6}));
         EXPECT_STREQ(w.client->received[1].get_type(), "resource_list_by_type");
         // The type is compared without case and comes back in lower case: the request said
         // "Texture", the entry says "TEXTURE" and the reply says "texture".
         EXPECT_EQ(w.client->received[1].get_str_var("type"), "texture");
         EXPECT_EQ(w.client->received[1].get_int_array_var("id_list"), std::vector<int32_t>{4});
         EXPECT_EQ(w.client->received[1].get_int_array_var("version_list"),
                   std::vector<int32_t>{3});
       }},
      {"a failure notice makes the manager ready; lists without OK are ignored",
       [](ListWorld& w) {
         w.ask("register_for_updates");
         auto* by_type = new Message;
         by_type->set_str_var("type", "MESH");
         w.ask("get_list_by_type", by_type);
         // Neither of the next two lists may make the manager ready. If one did, the waiting
         // request by type would be answered from a list that should have been dropped.
         Message* not_ok = list_message({{1, "One"}});
         not_ok->delete_var("status");
         not_ok->set_str_var("status", "ERROR");
         w.take(not_ok);
         Message* no_descriptions = list_message({{1, "One"}});
         no_descriptions->delete_var("descriptions");
         w.take(no_descriptions);
         EXPECT_FALSE(w.list->is_ready());
         EXPECT_TRUE(World::contains(w.log_lines(Logger::ERROR_MINOR),
                                     "Invalid message (no descriptions found)\n"));
         auto* failed = new Message;
         // The notice has no status and no arrays, only the failed flag. It ends the waiting: the
         // manager becomes ready with zero entries and the held request gets an empty id list
         // instead of no answer. The registered listener is not told, since no list has changed.
         failed->set_int_var("failed", 1);
         w.take(failed);
         EXPECT_TRUE(w.list->is_ready());
         EXPECT_EQ(w.list->get_count(), 0u);
         EXPECT_EQ(w.client->count("resource_list_changed"), 0u);
         ASSERT_EQ(w.client->count("resource_list_by_type"), 1u);
         EXPECT_EQ(w.client->of_type("resource_list_by_type")[0].get_str_var("type"), "mesh");
         EXPECT_TRUE(
             w.client->of_type("resource_list_by_type")[0].get_int_array_var("id_list").empty());
       }},
      {"an identical list logs nothing yet notifies and replays",
       [](ListWorld& w) {
         // Registering twice must not double the notices. Three lists are taken below, and the
         // count of resource_list_changed goes to 1 after the first and 3 after the last.
         w.ask("register_for_updates");
         w.ask("register_for_updates");
         // The asker does not have to exist yet. "other":2 is added only on the next line, and the
         // held reply still reaches it, because it is sent when the first list arrives.
         w.ask("get_resource_type_list", nullptr, "other", 2);
         Recorder* other = w.add_recorder("other", 2);
         // Reading the log also empties it. This call throws away what setup wrote, and the later
         // checks depend on the same effect: the "Got resource list" line seen after the second
         // list must not be seen again after the third.
         w.log_lines();
         // Equal to the empty list the manager starts with.
         w.take(list_message({}));
         EXPECT_FALSE(World::contains(w.log_lines(), "Got resource list"));
         EXPECT_TRUE(w.list->is_ready());
         EXPECT_EQ(w.client->count("resource_list_changed"), 1u);
         EXPECT_EQ(other->count("resource_list"), 1u);
         w.take(list_message({{1, "One"}}));
         EXPECT_TRUE(World::contains(w.log_lines(), "Got resource list: 1 resources available\n"));
         w.take(list_message({{1, "One"}}));
         EXPECT_FALSE(World::contains(w.log_lines(), "Got resource list"));
         EXPECT_EQ(w.client->count("resource_list_changed"), 3u);
       }},
      {"a new resource goes in id order with every column alike",
       [&digest](ListWorld& w) {
         // The ids 5 and 9 leave a gap for 7, so the insert happens in the middle and entry 9
         // moves up by one place. A column that missed the insert would give entry 9 the wrong md5
         // or type name below.
         w.take(list_message({{5, "Five", "TEXTURE", "five.dds", 1, 50, digest},
                              {9, "Nine", "MESH", "nine.mesh", 4, 90, digest}}));
         w.ask("new_resource_notify", notify(7, "Seven", "5,9"), "res_server", 0);
         EXPECT_EQ(w.list->get_ids(), (std::vector<int32_t>{5, 7, 9}));
         EXPECT_EQ(w.list->get_description(7), "Seven");
         EXPECT_EQ(w.list->get_filename(7), "Seven.dds");
         EXPECT_EQ(w.list->get_size(7), 70);
         EXPECT_EQ(w.list->get_version(7), 2);
         // The notice brings no md5, so the new entry gets an empty one. Reading the digest of 9
         // next shows that this blank was really inserted and that 9 did not lose its own value to
         // it.
         EXPECT_EQ(w.list->get_md5(7), "");
         EXPECT_EQ(w.list->get_md5(9), "0123456789abcdef00102030405060ff");
         EXPECT_EQ(w.list->get_type_name(9), "MESH");
         EXPECT_EQ(w.list->get_dependencies(7), (std::vector<int32_t>{5, 9}));
         EXPECT_EQ(w.list->find_id_by_description("seven"), 7);
         w.ask("deleted_resource_notify", notify(5, "", ""), "res_server", 0);
         EXPECT_EQ(w.list->get_ids(), (std::vector<int32_t>{7, 9}));
         EXPECT_EQ(w.list->get_description(9), "Nine");
       }},
      {"dependency expansion keeps repeats and ends on cycles",
       [](ListWorld& w) {
         // The direct dependencies come first, then each of them is expanded in turn. For 1 that
         // is 2 and 3, then 4 and 5 by way of 2, then 4 and 5 again by way of 3. Entry 6 gives 7
         // and then 6, and stops there because 6 was already being expanded. Entry 8 names itself
         // and is listed once without being expanded again. Ids that are not in the list, such as
         // 5 and 9, are kept but lead no further.
         w.take(list_message({{1, "A", "MESH", "", 1, 0, "", "2,3"},
                              {2, "B", "MESH", "", 1, 0, "", "4"},
                              {3, "C", "MESH", "", 1, 0, "", "4"},
                              {4, "D", "MESH", "", 1, 0, "", "5"},
                              {6, "E", "MESH", "", 1, 0, "", "7"},
                              {7, "F", "MESH", "", 1, 0, "", "6"},
                              {8, "G", "MESH", "", 1, 0, "", "8,9"}}));
         EXPECT_EQ(w.list->get_all_dependencies(1), (std::vector<int32_t>{2, 3, 4, 5, 4, 5}));
         EXPECT_EQ(w.list->get_all_dependencies(6), (std::vector<int32_t>{7, 6}));
         EXPECT_EQ(w.list->get_all_dependencies(8), (std::vector<int32_t>{8, 9}));
         EXPECT_EQ(w.list->get_all_dependencies(5), std::vector<int32_t>{});
         // Counted as long as expanded, up to the limit given.
         for (int32_t id : {1, 5, 6, 8}) {
           EXPECT_EQ(w.list->count_all_dependencies(id, 100),
                     w.list->get_all_dependencies(id).size());
         }
         // The whole expansion of 1 has six ids, so a limit of 4 must cut the count short at 4.
         EXPECT_EQ(w.list->count_all_dependencies(1, 4), 4u);
       }},
      {"a list past the entry cap is refused and the held one stays",
       [](ListWorld& w) {
         w.take(list_message({{5, "Five"}}));
         auto* huge = new Message;
         huge->set_str_var("status", "OK");
         std::vector<int32_t> ids(2000000);
         for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int32_t>(i + 1);
         // One description is enough to get past the check for missing descriptions, and arrays of
         // unequal length are accepted elsewhere, so it is the number of ids that gets this
         // message refused.
         std::vector<std::string> descriptions{"one"};
         huge->set_int_array_var("ids", &ids);
         huge->set_int_array_var("versions", &ids);
         huge->set_string_array_var("descriptions", &descriptions);
         w.log_lines();
         w.take(huge);
         EXPECT_TRUE(World::contains(w.log_lines(Logger::ERROR_MINOR),
                                     "Resource list of 2000000 entries refused"));
         EXPECT_EQ(w.list->get_ids(), (std::vector<int32_t>{5}));
         EXPECT_EQ(w.list->get_description(5), "Five");
       }},
      {"a listing gives what the single lookups give, also when reused",
       [](ListWorld& w) {
         auto* msg = new Message;
         // The arrays are short on purpose: only entry 1 has a size, and entry 3 has no dependency
         // text. Each of these gaps has to come out as a neutral value.
         std::vector<int32_t> ids{1, 2, 3}, versions{4, 5, 6}, sizes{7};
         std::vector<std::string> descriptions{"a long description of one", "two"},
             names{"TEXTURE", "MESH", "SOUND"}, dependencies{"2,3", "3"};
         msg->set_str_var("status", "OK");
         msg->set_int_array_var("ids", &ids);
         msg->set_int_array_var("versions", &versions);
         msg->set_int_array_var("sizes", &sizes);
         msg->set_string_array_var("descriptions", &descriptions);
         msg->set_string_array_var("names", &names);
         msg->set_string_array_var("dependency_list", &dependencies);
         msg->set_int_var("dont_get_previews", 1);
         w.take(msg);
         ResourceListManager::Listing listing;
         std::string type_name;
         std::string description;
         // The same output variables are used for all rounds, so each call has to overwrite all of
         // them. Entry 2 follows a long description and a size of 7, and 9 is not listed at all,
         // so a value left over from the call before would differ from the single lookup. Going
         // back to 1 checks the way from empty to filled.
         for (int32_t id : {1, 2, 3, 9, 1}) {
           for (size_t limit : {size_t{1}, size_t{100}}) {
             w.list->get_listing(id, limit, type_name, description, listing);
             EXPECT_EQ(type_name, w.list->get_type_name(id)) << id;
             EXPECT_EQ(description, w.list->get_description(id)) << id;
             EXPECT_EQ(listing.version, w.list->get_version(id)) << id;
             EXPECT_EQ(listing.size, w.list->get_size(id)) << id;
             EXPECT_EQ(listing.dependencies, w.list->count_all_dependencies(id, limit)) << id;
           }
         }
         w.list->get_listing(1, 100, type_name, description, listing);
         EXPECT_EQ(description, "a long description of one");
         // Entry 1 brings 2 and 3, and 2 brings 3 once more. The repeat counts, which makes 3 and
         // not 2.
         EXPECT_EQ(listing.dependencies, 3u);
       }},
      {"unequal arrays stay in bounds",
       [](ListWorld& w) {
         auto* msg = new Message;
         // The ids decide how many entries there are. The other columns end early or are absent,
         // as with names and md5, and a lookup past the end of a column has to give the neutral
         // value.
         std::vector<int32_t> ids{1, 2, 3}, versions{4};
         std::vector<std::string> descriptions{"a"}, filenames{"f1", "f2"}, dependencies{"", "3"};
         msg->set_str_var("status", "OK");
         msg->set_int_array_var("ids", &ids);
         msg->set_int_array_var("versions", &versions);
         msg->set_string_array_var("descriptions", &descriptions);
         msg->set_string_array_var("filenames", &filenames);
         msg->set_string_array_var("dependency_list", &dependencies);
         msg->set_int_var("dont_get_previews", 1);
         w.take(msg);
         EXPECT_EQ(w.list->get_description(3), "");
         EXPECT_EQ(w.list->get_version(2), 0);
         EXPECT_EQ(w.list->get_type_name(2), "");
         EXPECT_EQ(w.list->get_md5(3), "");
         EXPECT_EQ(w.list->get_dependencies(2), std::vector<int32_t>{3});
         EXPECT_EQ(w.list->find_id_by_filename("F2"), 2);
         EXPECT_EQ(w.list->find_id_by_description("z"), -1);
         auto* search = new Message;
         search->set_str_var("searchstr", "3");
         w.ask("get_resource_type_list", search);
         auto* by_type = new Message;
         // An empty type lists all three entries, none of which has a type name. The empty file
         // name below does the same, even for entry 3, which has no file name. This differs from
         // find_id_by_filename(""), which gives -1.
         by_type->set_str_var("type", "");
         w.ask("get_list_by_type", by_type);
         auto* files = new Message;
         files->set_str_var("filename", "");
         w.ask("search_by_filename", files);
         ASSERT_EQ(w.client->count("resource_list"), 1u);
         EXPECT_EQ(w.client->of_type("resource_list")[0].get_int_array_var("ids"),
                   std::vector<int32_t>{3});
         EXPECT_EQ(w.client->of_type("resource_list_by_type")[0].get_int_array_var("id_list"),
                   (std::vector<int32_t>{1, 2, 3}));
         EXPECT_EQ(w.client->of_type("filename_search_response")[0].get_int_array_var("matches"),
                   (std::vector<int32_t>{1, 2, 3}));
         // Entries move: every column is brought to the ids' length first.
         w.ask("new_resource_notify", notify(0, "Zero", ""), "res_server", 0);
         // After the insert the ids are 0, 1, 2, 3, and this removes one from the middle. "f1"
         // must have moved along with id 1, and id 3 must still have no file name, although only
         // two names were ever sent.
         w.ask("deleted_resource_notify", notify(2, "", ""), "res_server", 0);
         EXPECT_EQ(w.list->get_ids(), (std::vector<int32_t>{0, 1, 3}));
         EXPECT_EQ(w.list->get_description(0), "Zero");
         EXPECT_EQ(w.list->get_filename(1), "f1");
         EXPECT_EQ(w.list->get_filename(3), "");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The world is made inside the loop so that lists, waiting requests and listeners do not carry
    // over from one case to the next.
    ListWorld world;
    c.run(world);
  }
}

// Goes through three stages on one folder: a manager stores a preview, the file is read without a
// manager, and a second manager finds the preview again and asks only for those it lacks. The
// first world must end before the second stage opens the file.
TEST(ResourceListManager, PreviewsAreStoredInTheWorkingFolder) {
  TempDir folder;
  // Set before a manager exists, because the preview file is opened relative to the working
  // folder. Being declared after the folder, the guard is also destroyed before it.
  WorkingFolderGuard guard(folder.path());
  const std::vector<uint8_t> pixels{1, 2, 3, 4, 5, 6, 7, 8};
  {
    ListWorld world;
    EXPECT_FALSE(world.list->has_preview(5));
    // The version 3 given here is the one the stored preview gets. The preview_got message below
    // carries no version, so the manager has to look it up in its list.
    world.take(list_message({{5, "Five", "TEXTURE", "", 3}}));
    // Registered only after the list was taken, so the single resource_list_changed counted below
    // can come only from the preview.
    world.ask("register_for_updates");
    auto* got = new Message;
    std::vector<DynamicDataStruct> previews(2);
    previews[0].set_int_var("id", 5);
    previews[0].set_int_var("width", 2);
    previews[0].set_int_var("height", 2);
    // A 2 by 2 picture at two bytes per pixel takes these 8 bytes. The placeholder checked further
    // down has the same layout: 16 * 16 * 2 = 512 bytes.
    previews[0].set_data_var("data", pixels.data(), static_cast<int32_t>(pixels.size()));
    // Without pixels: skipped.
    previews[1].set_int_var("id", 6);
    got->set_dynamic_data_struct_array_var("preview_list", &previews);
    world.ask("preview_got", got, "res_server", 0);
    EXPECT_TRUE(file_exists(folder.file("resource_previews.sdb")));
    EXPECT_EQ(world.client->count("resource_list_changed"), 1u);
    EXPECT_TRUE(world.list->has_preview(5));
    EXPECT_FALSE(world.list->has_preview(6));

    DynamicDataStruct stored = world.list->get_preview(5);
    EXPECT_EQ(stored.get_int_var("width"), 2);
    int32_t size = 0;
    const auto* data = static_cast<const uint8_t*>(stored.get_data_var("data", size));
    ASSERT_EQ(size, 8);
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), pixels);

    // An id without a preview still gets a picture that can be drawn, so a caller that must tell
    // the two apart has to use has_preview().
    DynamicDataStruct placeholder = world.list->get_preview(6);
    EXPECT_EQ(placeholder.get_int_var("width"), 16);
    EXPECT_EQ(placeholder.get_int_var("height"), 16);
    EXPECT_EQ(placeholder.get_data_var_size("data"), 16 * 16 * 2);
  }

  {
    // The file itself, read back once the manager has closed it.
    SDB_File file(folder.file("resource_previews.sdb"));
    ASSERT_TRUE(file.contains("preview_5"));
    // The version is kept twice, as the version of the key in the file and as a variable within
    // the record, and both must agree with the list.
    EXPECT_EQ(file.get_version("preview_5"), 3u);
    DynamicBuffer bytes;
    // read_pair() returns false when it succeeds, the reverse of contains() and unpack() around
    // it.
    ASSERT_FALSE(file.read_pair("preview_5", bytes));
    DynamicDataStruct record;
    ASSERT_TRUE(record.unpack(bytes.data, static_cast<uint32_t>(bytes.size)));
    EXPECT_EQ(record.get_int_var("width"), 2);
    EXPECT_EQ(record.get_int_var("height"), 2);
    EXPECT_EQ(record.get_int_var("version"), 3);
    int32_t packed_size = 0;
    const void* packed = record.get_data_var("data", packed_size);
    // The pixels are stored compressed, while get_preview() above returned them as they were sent.
    // The unpacked size is checked before the compare so that memcmp() cannot read past the end.
    Decompressor inflate(packed, static_cast<size_t>(packed_size), 0);
    ASSERT_EQ(inflate.output.size, pixels.size());
    EXPECT_EQ(std::memcmp(inflate.output.data, pixels.data(), pixels.size()), 0);
  }

  // A first list asks the server for what is missing or older.
  ListWorld world("res_server");
  Recorder* server = world.add_recorder("res_server", 0);
  // No list has arrived in this world yet, so the preview can be known only from the file the
  // first manager left behind. The list below has entry 5 at version 3, equal to the stored one,
  // so only 9 and 11 are asked for.
  EXPECT_TRUE(world.list->has_preview(5));
  world.take(list_message(
      {{5, "Five", "TEXTURE", "", 3}, {9, "Nine"}, {11, "Eleven", "MESH", "", 1}}, false));
  ASSERT_EQ(server->count("get_preview"), 1u);
  EXPECT_EQ(server->of_type("get_preview")[0].get_int_array_var("id_list"),
            (std::vector<int32_t>{9, 11}));
  // Later lists fetch nothing.
  world.take(list_message({{5, "Five", "TEXTURE", "", 4}}, false));
  // Entry 5 is now at version 4 against a stored 3, which a first list would have asked for. The
  // count stays at 1 because the request goes out just once in a manager's life.
  EXPECT_EQ(server->count("get_preview"), 1u);
}

// A list from the network is taken only if its sender is the server named at setup. Without a
// named server there is nobody to match, so even "res_server" is refused. A refused list must not
// make the manager ready either, or waiting requests would be answered too early.
TEST(ResourceListManager, NetworkListsComeOnlyFromTheResourceServer) {
  {
    ListWorld world;
    world.take(list_message({{1, "One"}}), "res_server", true);
    EXPECT_FALSE(world.list->is_ready());
    EXPECT_EQ(world.list->get_count(), 0u);
    EXPECT_TRUE(World::contains(world.log_lines(Logger::WARNING), "Refused resource_list"));
  }
  ListWorld world("res_server");
  EXPECT_EQ(world.list->get_resource_server(), EntityInfo("res_server", 0));
  world.take(list_message({{1, "One"}}), "imposter", true);
  EXPECT_FALSE(world.list->is_ready());
  world.take(list_message({{1, "One"}}), "res_server", true);
  EXPECT_TRUE(world.list->is_ready());
  EXPECT_EQ(world.list->get_count(), 1u);
  // The single-entry notices follow the same rule as whole lists. One each of add, change and
  // delete is sent under the wrong name, and the ids and the description of 1 must stay as they
  // were. The same add from "res_server" then goes through.
  world.ask("new_resource_notify", notify(2, "Two", ""), "imposter", 0, true);
  world.ask("updated_resource_notify", notify(1, "Changed", ""), "imposter", 0, true);
  world.ask("deleted_resource_notify", notify(1, "", ""), "imposter", 0, true);
  EXPECT_EQ(world.list->get_ids(), std::vector<int32_t>{1});
  EXPECT_EQ(world.list->get_description(1), "One");
  world.ask("new_resource_notify", notify(2, "Two", ""), "res_server", 0, true);
  EXPECT_EQ(world.list->get_ids(), (std::vector<int32_t>{1, 2}));

  // resource_loaded: never from the network, never without its entity.
  world.log_lines();
  // The sender has the name and instance a real resource would have, so the refusal rests on the
  // network flag. The second message is local but gives only an id, with no entity behind it.
  world.ask("resource_loaded", nullptr, "resource", 0, true);
  auto* bare = new Message;
  bare->set_int_var("resource_id", 0);
  world.ask("resource_loaded", bare, "resource", 0);
  const auto lines = world.log_lines();
  EXPECT_TRUE(World::contains(lines, "Refused resource_loaded from the network"));
  EXPECT_TRUE(World::contains(lines, "Ignored resource_loaded without a resource"));
  EXPECT_EQ(world.list->get_ids(), (std::vector<int32_t>{1, 2}));
}

// Here the list does not come as a posted message. It is the content of resource 0, whose parent
// is the list manager: once that resource completes, the manager takes the list from it and then
// gives up its hold on it.
TEST(ResourceListManager, TakesTheListFromResourceZero) {
  ListWorld world;
  world.manager->register_entity_type("resource_RESOURCE_LIST",
                                      [] { return std::make_unique<DataResourceEntity>(); });
  // Takes the place of the resource manager so that the resource_unparented message can be
  // counted.
  Recorder* resource_manager = world.add_recorder("resource_manager", 0);
  std::unique_ptr<Message> list(list_message({{3, "Three"}, {4, "Four"}}));
  auto* resource = new Resource;
  resource->set_name("RESOURCE_LIST");
  // The cast picks the assignment of the base class, so the variables of the list message, such as
  // ids and descriptions, become the content of the resource.
  static_cast<DynamicDataStruct&>(*resource) = *list;
  auto* init = new Message;
  // The parents are described by parallel arrays: the name, the instance and the metadata at one
  // index belong together. Here there is one parent, "list_manager":0.
  std::vector<std::string> names{"list_manager"};
  std::vector<int32_t> instances{0};
  std::vector<DynamicDataStruct> metadata(1);
  init->set_string_array_var("parent_names", &names);
  init->set_int_array_var("parent_instances", &instances);
  init->set_dynamic_data_struct_array_var("metadata_list", &metadata);
  init->set_pointer_var("packed_data", resource);
  world.manager->initialize_entity("resource", 0, "resource_RESOURCE_LIST", init);
  // Completion, the list, the release, the manager's count: a frame each.
  world.frames(6);
  EXPECT_TRUE(world.list->is_ready());
  EXPECT_EQ(world.list->get_ids(), (std::vector<int32_t>{3, 4}));
  // The list manager let go of resource 0.
  EXPECT_EQ(resource_manager->count("resource_unparented"), 1u);
  auto* entity = dynamic_cast<DataResourceEntity*>(world.manager->get_entity("resource", 0));
  ASSERT_NE(entity, nullptr);
  EXPECT_FALSE(entity->has_parents());
}

// Editing requests are passed on to the server marked with who asked, and that mark is what later
// leads the answer back. Requests that need an id and have none are stopped here, so the server
// receives six messages for the ten requests.
TEST(ResourceListManager, RelaysEditingOperationsToTheServer) {
  ListWorld world("res_server");
  Recorder* server = world.add_recorder("res_server", 0);
  auto with_int = [](const char* key, int32_t value) {
    auto* msg = new Message;
    msg->set_int_var(key, value);
    return msg;
  };
  // An id of 0 is fine for a store but not for an update, so this one is passed on while the next
  // is refused with a log line.
  world.ask("store_resource", with_int("packed_resource__resource_id", 0));
  world.ask("update_resource", with_int("packed_resource__resource_id", 0));
  world.ask("update_resource", with_int("packed_resource__resource_id", 5));
  world.ask("remove_resource", with_int("id", 0));
  world.ask("remove_resource", with_int("id", 5));
  world.ask("get_resource");
  world.ask("update_description", with_int("id", 5));
  world.ask("update_preview");
  world.ask("copy_resource", with_int("resource_id", 6));
  // Nothing called re_register reaches the server. The manager asks for resource 8 in its own name
  // instead, which is why the one get_resource received has "list_manager":0 as its original
  // sender. The client's own get_resource above had no id and was not passed on.
  world.ask("re_register", with_int("resource_id", 8));
  std::vector<std::string> types;
  for (const Message& m : server->received) {
    types.emplace_back(m.get_type());
    const bool self = std::string(m.get_type()) == "get_resource";
    EXPECT_EQ(m.get_str_var("__original_sender_name"), self ? "list_manager" : "client");
    EXPECT_EQ(m.get_int_var("__original_sender_instance"), self ? 0 : 1);
  }
  EXPECT_EQ(types,
            (std::vector<std::string>{"store_resource", "update_resource", "remove_resource",
                                      "update_description", "copy_resource", "get_resource"}));
  // The id changes its name on the way: the client sends resource_id and the server gets id.
  EXPECT_EQ(server->of_type("copy_resource")[0].get_int_var("id"), 6);
  EXPECT_EQ(server->of_type("get_resource")[0].get_int_var("id"), 8);
  const auto errors = world.log_lines(Logger::ERROR_MINOR);
  for (const char* line : {"ID not specified in update\n", "ID not specified in remove\n",
                           "ID not specified in update_preview\n"}) {
    EXPECT_TRUE(World::contains(errors, line)) << line;
  }

  // Answers go back to whoever asked; the list manager's own fetch goes
  // back to the server as an update.
  auto answer = [](const char* name, int32_t instance) {
    auto* msg = new Message;
    msg->set_str_var("__original_sender_name", name);
    msg->set_int_var("__original_sender_instance", instance);
    msg->set_int_var("packed_resource__resource_id", 8);
    return msg;
  };
  // The marks choose the way back. The first answer goes to the client with the marks removed. The
  // second is the manager's own fetch and completes the re-register, as it is sent on to the
  // server as update_resource.
  world.ask("resource_got", answer("client", 1), "res_server", 0);
  world.ask("resource_got", answer("list_manager", 0), "res_server", 0);
  world.ask("resource_operation_response", answer("client", 1), "res_server", 0);
  ASSERT_EQ(world.client->count("resource_got"), 1u);
  EXPECT_FALSE(world.client->of_type("resource_got")[0].is_var("__original_sender_name"));
  // This answer also changes its type on the way, from resource_operation_response to
  // operation_response, and unlike resource_got it keeps the marks.
  ASSERT_EQ(world.client->count("operation_response"), 1u);
  EXPECT_TRUE(world.client->of_type("operation_response")[0].is_var("__original_sender_name"));
  // The first of the two is the client's own update of resource 5 from earlier, so the one caused
  // by the fetch is at index 1.
  ASSERT_EQ(server->count("update_resource"), 2u);
  EXPECT_EQ(server->of_type("update_resource")[1].get_str_var("__original_sender_name"),
            "list_manager");

  // Listeners hear of updated entries.
  world.ask("register_for_updates");
  // No list was taken in this world, so 8 is not an entry the manager got from a list, and the
  // listener is told all the same.
  world.ask("updated_resource_notify", notify(8, "Eight", ""), "res_server", 0);
  ASSERT_EQ(world.client->count("resource_updated"), 1u);
  EXPECT_EQ(world.client->of_type("resource_updated")[0].get_int_var("resource_id"), 8);
  world.ask("unregister_for_updates");
  EXPECT_TRUE(world.list->get_listeners().empty());
}

// Follows a handshake of three steps: protocol data arrives from the editor connection, the
// manager asks that entity for its connection pointer, and the pointer in the reply is then marked
// ready.
TEST(ResourceListManager, EditorProtocolMakesTheEditorConnectionReady) {
  ListWorld world;
  QuietConnectionManager connection;
  Protocol* editor = Protocol::create("editor", false);
  Protocol* source = Protocol::create("editor_source", false);
  ASSERT_TRUE(editor && source);
  DynamicBuffer protocol_data;
  source->copy_packed(protocol_data);

  Recorder* editor_connection = world.add_recorder("editor_connection", 0);
  // Answers only the request for the pointer and sends the reply to whoever asked. Other messages
  // are recorded and left alone.
  editor_connection->answer = [&connection](Recorder& self, const Message& msg) {
    if (std::string(msg.get_type()) != "get_tcp_msg_client_ptr") return;
    auto* reply = new Message;
    reply->set_pointer_var("connection_ptr", &connection);
    self.send_message("set_connection_ptr", msg.sender.name, msg.sender.instance, reply);
  };
  Recorder* imposter = world.add_recorder("imposter", 0);
  // A pointer that was not asked for, from an entity other than the editor connection, must have
  // no effect. It is the same pointer that is accepted later, so only the sender and the moment
  // differ.
  auto* early = new Message;
  early->set_pointer_var("connection_ptr", &connection);
  imposter->send_message("set_connection_ptr", "list_manager", 0, early);
  world.frames();
  EXPECT_FALSE(connection.is_ready());

  auto* msg = new Message;
  msg->set_data_var("protocol_data", protocol_data.data, static_cast<int32_t>(protocol_data.size));
  world.ask("protocol_data", msg, "editor_connection", 0);
  // ask() has already run frames once. This second run leaves time for the request and its reply
  // to go back and forth.
  world.frames();
  EXPECT_EQ(editor_connection->count("get_tcp_msg_client_ptr"), 1u);
  EXPECT_TRUE(connection.is_ready());
  EXPECT_TRUE(
      World::contains(world.log_lines(Logger::INFO), "Setting editor communications protocol\n"));
  // The protocols were made by a static function and do not belong to the world, so they have to
  // be removed by hand.
  Protocol::destroy_all();
}

// Three threads read without pause while this one replaces the list 60 times. What the readers get
// is ignored, since it depends on timing. The point is that lookups and changes can overlap.
TEST(ResourceListManagerThreads, LookupsRunWhileListsChange) {
  ListWorld world;
  std::atomic<bool> done{false};
  std::atomic<int> lookups{0};
  auto reader = [&] {
    // Goes on until the writer is done and the threads together have made 300 rounds. Without the
    // second condition a quick writer could finish before the readers had done much.
    while (!done.load() || lookups.load() < 300) {
      for (int32_t id = 0; id < 40; ++id) {
        (void)world.list->get_version(id);
        (void)world.list->get_description(id);
        (void)world.list->get_md5(id);
      }
      (void)world.list->find_id_by_description("res 7");
      (void)world.list->find_id_by_filename("file-7.dds");
      (void)world.list->get_all_dependencies(1);
      (void)world.list->get_preview(3);
      lookups.fetch_add(1);
    }
  };
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) readers.emplace_back(reader);
  for (int round = 0; round < 60; ++round) {
    std::vector<Row> rows;
    // The length goes from 29 entries (ids 1 to 29) up to 35 and back again, so the columns both
    // grow and shrink under the readers. Each entry depends on the next id, which turns
    // get_all_dependencies(1) into a walk through the whole list.
    for (int32_t id = 1; id < 30 + round % 7; ++id) {
      rows.push_back({id, "res " + std::to_string(id + round), "TEXTURE",
                      "file_" + std::to_string(id) + ".dds", round, id, "",
                      std::to_string(id + 1)});
    }
    // The resource manager hands lists over by a direct call.
    Message* list = list_message(rows);
    // A result of false means the manager did not keep the message, so it still belongs to the
    // caller and is destroyed here. After true it must not be touched again.
    if (!world.list->input_message("resource_list", list)) Message::destroy(list);
    Message* added = notify(100 + round, "added", "1,2");
    if (!world.list->input_message("new_resource_notify", added)) Message::destroy(added);
  }
  // Has to come before the joins, because the readers do not leave their loop until it is set.
  done.store(true);
  for (auto& t : readers) t.join();
  EXPECT_GE(lookups.load(), 300);
  // The last round is 59, so its added entry is 100 + 59 = 159. No frames are run before this
  // check, as input_message() takes effect within the call.
  EXPECT_EQ(world.list->get_description(159), "added");
}
