/*
 * Tests the bridge that lets Lua functions handle the C++ signals of an application. A signal is
 * exposed to Lua as an address with a type name, connect_signal picks the matching adapter by that
 * name, and an emission from C++ then travels through the adapter into the Lua handler and back as
 * a converted result. The tests cover arguments and results for the known types, absent and
 * failing handlers, disconnection during a call, and the lifetime of objects, signals and states.
 * Most of them share one recording handler, which writes its arguments to the global seen and
 * returns the global answer.
 */
#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sigc++/sigc++.h>
#include <tolua++.h>

#include "core_engine/audio/scripting/audio_package.h"
#include "core_engine/audio/sound_source.h"
#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/tooltip_registry.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/scripting/script_object_watch.h"
#include "tests/core_engine/misc/lua/lua_test_state.h"
#include "tests/support/lua_test_helpers.h"

class DragData;
class RadioButton;
class Window;

// The test package of the user types handlers receive (app_probe.pkg).
int tolua_app_probe_open(lua_State* L);

namespace {

// The signal type names scripts connect to.
const char* const kSignalTypes[] = {
    "sigc::signal1<void,Window*>",
    "sigc::signal1<void,int>",
    "sigc::signal1<void,double>",
    "sigc::signal2<void,Mesh*,int>",
    "sigc::signal1<bool,Event*,or_accumulator>",
    "sigc::signal1<void,DynamicDataStruct>",
    "sigc::signal1<bool,DynamicDataStruct,or_accumulator>",
    "sigc::signal3<DragData*,int,int,int>",
    "sigc::signal1<bool,Event::Key*,or_accumulator>",
    "sigc::signal1<void,SoundStream*>",
    "sigc::signal1<string,string>",
    "sigc::signal1<bool,Event::Mouse_Button*,or_accumulator>",
    "sigc::signal1<bool,Event::Mouse_Motion*,or_accumulator>",
    "sigc::signal1<void,Drawable*>",
    "TooltipSignal",
    "sigc::signal2<bool,RadioButton*,RadioButton*>",
    "notebook_sort_signal_t",
    "sigc::signal0<bool>",
    "sigc::signal1<void, int>",
};

// `record` notes its arguments in `seen` and answers `answer`.
constexpr const char* kRecorder = R"lua(
function describe(v)
  if area ~= nil and v == area then return "area" end
  local t = type(v)
  if t == "string" then return "'" .. v .. "'" end
  if t ~= "userdata" then return tostring(v) end
  local name = tolua.type(v)
  if name == "DynamicDataStruct" then return name .. "{" .. v:get_int_var("n") .. "}" end
  return name
end
function record(...)
  local parts = {}
  for i = 1, select("#", ...) do parts[i] = describe((select(i, ...))) end
  seen = table.concat(parts, ",")
  calls = (calls or 0) + 1
  return answer
end
)lua";

// Objects whose classes the GUI does not define yet are only ever handled
// by pointer: any distinct address stands for one.
template <typename T>
T* stand_in(void* storage) {
  // The result is good for comparing and passing on, but must not be dereferenced, as no object of
  // type T lives there.
  return static_cast<T*>(storage);
}

// Gives a bool result the same form as the text results, so that one table can hold the
// expectations of all signal kinds.
std::string text_of(bool value) {
  return value ? "true" : "false";
}

// Holds one signal object for each kind under test, along with the values emitted through them.
// Signal objects are declared after the handler, so they are destroyed before it.
class AppSignalBridgeTest : public LuaStateTest {
 protected:
  void SetUp() override {
    LuaStateTest::SetUp();
    tolua_app_probe_open(L);
    // Each name has to be known to tolua before a signal can be pushed under it. The list also
    // holds names that the application bridge itself does not connect, for the tests of the
    // fallback.
    for (const char* type : kSignalTypes) tolua_usertype(L, type);
    handler = std::make_unique<LuaSignalHandlerAppEntity>(L);
    ASSERT_EQ(run(kLuaTestHelpers), "");
    ASSERT_EQ(run(kRecorder), "");
    // describe compares with this value before it asks for a type. A Drawable reaches the script
    // as a light userdata, which equals another one with the same address, so the recorder can
    // print "area" for it.
    lua_pushlightuserdata(L, area);
    lua_setglobal(L, "area");
    // The values differ from each other, so a handler that reads the wrong object or field shows
    // up: n is 7, the key code 65, the button's x 12 and the motion's x -3.
    record.set_int_var("n", 7);
    key_event.type = KEY;
    key.code = 65;
    button.x = 12;
    motion.x = -3;
    // Lets a handler written in Lua return the very pointer that the drag test compares with.
    tolua_pushusertype(L, drag, "DragData");
    lua_setglobal(L, "drag");
  }

  void TearDown() override {
    // As their owners' destructors do.
    script_object_destroyed(stream);
    script_object_destroyed(&mesh);
    LuaStateTest::TearDown();
  }

  // The signal's C++ type is lost in the void pointer, so the type name is all the bridge has to
  // choose how the object is used. It has to match the real signal; nothing here checks that.
  void expose(void* signal, const char* type, const char* global = "sig") {
    tolua_pushusertype(L, signal, type);
    lua_setglobal(L, global);
  }

  std::string global_text(const char* name) { return eval(name); }

  std::unique_ptr<LuaSignalHandlerAppEntity> handler;

  alignas(16) char storage[4][16] = {};
  Window* window = stand_in<Window>(storage[0]);
  RadioButton* first = stand_in<RadioButton>(storage[1]);
  RadioButton* second = stand_in<RadioButton>(storage[2]);
  DragData* drag = stand_in<DragData>(storage[3]);
  alignas(16) char stream_storage[16] = {};
  SoundStream* stream = stand_in<SoundStream>(stream_storage);
  alignas(16) char area_storage[16] = {};
  Drawable* area = stand_in<Drawable>(area_storage);
  Mesh mesh;
  Event event{};
  Event key_event{};
  Event::Key key{};
  Event::Mouse_Button button{};
  Event::Mouse_Motion motion{};
  DynamicDataStruct record;

  sigc::signal<void(Window*)> window_signal;
  sigc::signal<void(int)> int_signal;
  sigc::signal<void(double)> double_signal;
  sigc::signal<void(Mesh*, int)> mesh_signal;
  Widget::OrSignal<Event*> event_signal;
  sigc::signal<void(DynamicDataStruct)> record_signal;
  Widget::OrSignal<DynamicDataStruct> record_or_signal;
  sigc::signal<DragData*(int, int, int)> drag_signal;
  Widget::OrSignal<Event::Key*> key_signal;
  SoundSource::StreamSignal stream_signal;
  // As a label's format signal.
  sigc::signal<std::string(const std::string&)> text_signal;
  Widget::OrSignal<Event::Mouse_Button*> button_signal;
  Widget::OrSignal<Event::Mouse_Motion*> motion_signal;
  sigc::signal<void(Drawable*)> draw_signal;
  TooltipSignal tooltip_signal;
  sigc::signal<bool(RadioButton*, RadioButton*)> sort_signal;
};

struct SignalCase {
  const char* type;
  // Returns the signal as a void pointer, because the signals in the table have unrelated C++
  // types.
  std::function<void*()> signal;
  // What the handler answers, as a Lua expression.
  const char* answer;
  // Emits with known values; the signal's result as text ("-" for none).
  std::function<std::string()> emit;
  // The arguments as the recorder joins them: strings in quotes, objects by type name, the extra
  // value last. Emitting &mesh and 3 gives Mesh,3,'extra'.
  const char* want_arguments;
  const char* want_result;
};

TEST_F(AppSignalBridgeTest, EachTypeCallsItsHandlerWithItsArgumentsThenTheExtraValue) {
  // Emitters of void signals use the comma operator to emit first and then return "-". The lambdas
  // capture the fixture by reference, so they act on the same signal that is exposed to Lua.
  const SignalCase cases[] = {
      {"sigc::signal1<void,Window*>", [&] { return &window_signal; }, "nil",
       [&] { return window_signal.emit(window), "-"; }, "Window,'extra'", "-"},
      {"sigc::signal1<void,int>", [&] { return &int_signal; }, "nil",
       [&] { return int_signal.emit(-42), "-"; }, "-42,'extra'", "-"},
      {"sigc::signal1<void,double>", [&] { return &double_signal; }, "nil",
       [&] { return double_signal.emit(2.5), "-"; }, "2.5,'extra'", "-"},
      {"sigc::signal2<void,Mesh*,int>", [&] { return &mesh_signal; }, "nil",
       [&] { return mesh_signal.emit(&mesh, 3), "-"; }, "Mesh,3,'extra'", "-"},
      {"sigc::signal1<bool,Event*,or_accumulator>", [&] { return &event_signal; }, "true",
       [&] { return text_of(event_signal.emit(&event)); }, "Event,'extra'", "true"},
      {"sigc::signal1<void,DynamicDataStruct>", [&] { return &record_signal; }, "nil",
       [&] { return record_signal.emit(record), "-"; }, "DynamicDataStruct{7},'extra'", "-"},
      {"sigc::signal1<bool,DynamicDataStruct,or_accumulator>", [&] { return &record_or_signal; },
       "1", [&] { return text_of(record_or_signal.emit(record)); }, "DynamicDataStruct{7},'extra'",
       "true"},
      {"sigc::signal3<DragData*,int,int,int>", [&] { return &drag_signal; }, "drag",
       [&] { return std::string(drag_signal.emit(1, 2, 3) == drag ? "drag" : "other"); },
       "1,2,3,'extra'", "drag"},
      {"sigc::signal1<bool,Event::Key*,or_accumulator>", [&] { return &key_signal; }, "false",
       [&] { return text_of(key_signal.emit(&key)); }, "Event::Key,'extra'", "false"},
      {"sigc::signal1<void,SoundStream*>", [&] { return &stream_signal; }, "nil",
       [&] { return stream_signal.emit(stream), "-"; }, "SoundStream,'extra'", "-"},
      {"sigc::signal1<string,string>", [&] { return &text_signal; }, "'out'",
       [&] { return text_signal.emit("in"); }, "'in','extra'", "out"},
      {"sigc::signal1<bool,Event::Mouse_Button*,or_accumulator>", [&] { return &button_signal; },
       "true", [&] { return text_of(button_signal.emit(&button)); }, "Event::Mouse_Button,'extra'",
       "true"},
      {"sigc::signal1<bool,Event::Mouse_Motion*,or_accumulator>", [&] { return &motion_signal; },
       "true", [&] { return text_of(motion_signal.emit(&motion)); }, "Event::Mouse_Motion,'extra'",
       "true"},
      {"sigc::signal1<void,Drawable*>", [&] { return &draw_signal; }, "nil",
       [&] { return draw_signal.emit(area), "-"; }, "area,'extra'", "-"},
      {"TooltipSignal", [&] { return &tooltip_signal; }, "true",
       [&] { return text_of(tooltip_signal.emit(&record, true)); },
       "DynamicDataStruct{7},true,'extra'", "true"},
      {"notebook_sort_signal_t", [&] { return &sort_signal; }, "true",
       [&] { return text_of(sort_signal.emit(first, second)); }, "RadioButton,RadioButton,'extra'",
       "true"},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.type);
    expose(c.signal(), c.type);
    // answer is set before the emission because the recorder reads it at call time, and seen is
    // cleared so that a handler that is not called cannot pass with the previous case's text.
    ASSERT_EQ(run(std::string("seen = nil; answer = ") + c.answer +
                  "; connection = connect_signal(sig, record, 'extra')"),
              "");
    ASSERT_EQ(eval("tolua.type(connection)"), "lua_connection");
    // The emission has to come before the look at seen. For the int signal, -42 goes in and
    // "-42,'extra'" is found; for the text signal, 'in' goes in and the handler's 'out' comes
    // back.
    EXPECT_EQ(c.emit(), c.want_result);
    EXPECT_EQ(eval("seen"), c.want_arguments);
    // Cut before the next case, so that just one handler is connected while a signal is being
    // emitted.
    ASSERT_EQ(run("disconnect_signal(connection)"), "");
  }
  // The handler without an extra value gets nil in its place.
  expose(&int_signal, "sigc::signal1<void,int>");
  // The recorder counts with select("#"), which includes a trailing nil. The result "5,nil"
  // therefore shows that a second argument was really passed.
  ASSERT_EQ(run("connect_signal(sig, record)"), "");
  int_signal.emit(5);
  EXPECT_EQ(eval("seen"), "5,nil");
  EXPECT_TRUE(messages().empty());
}

TEST_F(AppSignalBridgeTest, HandlerResultsConvertByTheSignalsKind) {
  struct Case {
    const char* signal;
    const char* type;
    const char* handler;
    std::function<std::string()> emit;
    const char* want;
  };
  // Bool results follow Lua's truth rules, so 0 and a table count as true, while nil and no result
  // count as false. A text result has to be a real string: the number 12 is not converted and the
  // input "x" is kept, but an empty string replaces it. A drag result has to be a DragData;
  // anything else becomes a null pointer.
  const Case cases[] = {
      {"bool, nothing returned", "sigc::signal1<bool,Event*,or_accumulator>", "function() end",
       [&] { return text_of(event_signal.emit(&event)); }, "false"},
      {"bool, 0", "sigc::signal1<bool,Event*,or_accumulator>", "function() return 0 end",
       [&] { return text_of(event_signal.emit(&event)); }, "true"},
      {"bool, nil", "sigc::signal1<bool,Event*,or_accumulator>", "function() return nil end",
       [&] { return text_of(event_signal.emit(&event)); }, "false"},
      {"bool, a table", "sigc::signal1<bool,Event*,or_accumulator>", "function() return {} end",
       [&] { return text_of(event_signal.emit(&event)); }, "true"},
      {"text, a number", "sigc::signal1<string,string>", "function() return 12 end",
       [&] { return "[" + text_signal.emit("x") + "]"; }, "[x]"},
      {"text, nil", "sigc::signal1<string,string>", "function() end",
       [&] { return "[" + text_signal.emit("x") + "]"; }, "[x]"},
      {"text, empty", "sigc::signal1<string,string>", "function() return '' end",
       [&] { return "[" + text_signal.emit("x") + "]"; }, "[]"},
      {"drag, a number", "sigc::signal3<DragData*,int,int,int>", "function() return 5 end",
       [&] { return std::string(drag_signal.emit(1, 2, 3) ? "object" : "none"); }, "none"},
      {"drag, another user type", "sigc::signal3<DragData*,int,int,int>",
       "function(x, y, b, extra) return extra end",
       [&] { return std::string(drag_signal.emit(1, 2, 3) ? "object" : "none"); }, "none"},
      {"drag, the drag data", "sigc::signal3<DragData*,int,int,int>", "function() return drag end",
       [&] { return std::string(drag_signal.emit(1, 2, 3) == drag ? "drag" : "other"); }, "drag"},
  };
  // Has to contain every type named in the cases, since operator[] would add a null signal for a
  // missing one.
  std::map<std::string, void*> signals = {
      {"sigc::signal1<bool,Event*,or_accumulator>", &event_signal},
      {"sigc::signal1<string,string>", &text_signal},
      {"sigc::signal3<DragData*,int,int,int>", &drag_signal},
  };
  // The extra value of the drag case is an object of another user type.
  tolua_pushusertype(L, window, "Window");
  lua_setglobal(L, "other_object");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    expose(signals[c.type], c.type);
    // Every case gets the Window as its extra value, but only the handler with four parameters
    // returns it, as a user type that is not DragData.
    ASSERT_EQ(run(std::string("connection = connect_signal(sig, ") + c.handler + ", other_object)"),
              "");
    EXPECT_EQ(c.emit(), c.want);
    ASSERT_EQ(run("disconnect_signal(connection)"), "");
  }

  // Two handlers on one or-accumulated signal: either one's true wins.
  expose(&key_signal, "sigc::signal1<bool,Event::Key*,or_accumulator>");
  // The handlers read their answers from globals, so the answers can change between emissions
  // without connecting again.
  ASSERT_EQ(run("first_answer, second_answer = false, false\n"
                "connect_signal(sig, function() return first_answer end)\n"
                "connect_signal(sig, function() return second_answer end)"),
            "");
  EXPECT_FALSE(key_signal.emit(&key));
  ASSERT_EQ(run("second_answer = true"), "");
  EXPECT_TRUE(key_signal.emit(&key));
  // Here the first handler supplies the true value, as the number 1, and the second one's nil must
  // not undo it.
  ASSERT_EQ(run("first_answer, second_answer = 1, nil"), "");
  EXPECT_TRUE(key_signal.emit(&key));
  // No handler at all: false.
  Widget::OrSignal<Event::Key*> unconnected;
  EXPECT_FALSE(unconnected.emit(&key));
  EXPECT_TRUE(messages().empty());
}

TEST_F(AppSignalBridgeTest, MissingAndFailingHandlersGiveTheEmptyResult) {
  expose(&event_signal, "sigc::signal1<bool,Event*,or_accumulator>", "events");
  expose(&text_signal, "sigc::signal1<string,string>", "texts");
  expose(&drag_signal, "sigc::signal3<DragData*,int,int,int>", "drags");
  // The handlers are given by name, and no function of that name exists yet. Connecting still
  // succeeds, because the name is looked up at each emission.
  ASSERT_EQ(run("connect_signal(events, 'later')\n"
                "connect_signal(texts, 'later')\n"
                "connect_signal(drags, 'later')"),
            "");
  // The second round shows that the missing handler is reported at every emission, not just the
  // first: three signals give three lines each time, and take empties the log in between.
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(event_signal.emit(&event));
    // A text filter without its handler keeps the text.
    EXPECT_EQ(text_signal.emit("x"), "x");
    EXPECT_EQ(drag_signal.emit(1, 2, 3), nullptr);
    const auto lines = logger.take();
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) {
      EXPECT_EQ(line.message, "Handler later not found in lua state!");
      EXPECT_EQ(line.module, "LuaSignalHandlerAppEntity");
      EXPECT_EQ(line.level, Logger::ERROR_SEVERE);
    }
  }
  // Defining the function is enough for the existing connections to find it. Its string counts as
  // true for the event signal and is the new text for the text signal. The drag signal is not
  // emitted, so calls reaches 2.
  ASSERT_EQ(run("function later(v) calls = (calls or 0) + 1; return 'now' end"), "");
  EXPECT_TRUE(event_signal.emit(&event));
  EXPECT_EQ(text_signal.emit("x"), "now");
  EXPECT_EQ(eval("calls"), "2");

  // A raising handler: reported once, the empty result, nothing thrown.
  ASSERT_EQ(run("function later() error('broken handler') end"), "");
  // The error has to be cleaned up as well as reported: a message left on the Lua stack would pile
  // up with each failing emission.
  const int top = lua_gettop(L);
  EXPECT_FALSE(event_signal.emit(&event));
  EXPECT_EQ(lua_gettop(L), top);
  const auto lines = messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("broken handler"), std::string::npos);
}

TEST_F(AppSignalBridgeTest, HandlersThatCutTheirOwnConnectionDuringTheCall) {
  expose(&event_signal, "sigc::signal1<bool,Event*,or_accumulator>", "events");
  expose(&text_signal, "sigc::signal1<string,string>", "texts");
  // Both handlers drop their own connection and force a full collection while still running. The
  // function and its extra value have to survive until the call returns; the event handler proves
  // it by returning the extra table, which counts as true.
  ASSERT_EQ(run("calls = 0\n"
                "once = connect_signal(events, function(e, extra) calls = calls + 1\n"
                "  disconnect_signal(once); collectgarbage('collect'); return extra end, {})\n"
                "text_once = connect_signal(texts, function(t) disconnect_signal(text_once)\n"
                "  collectgarbage('collect'); return t .. '!' end)"),
            "");
  EXPECT_TRUE(event_signal.emit(&event));
  // No slot is left now, so the signal gives its own empty result.
  EXPECT_FALSE(event_signal.emit(&event));
  EXPECT_EQ(text_signal.emit("x"), "x!");
  // Without any connection the result is an empty string. That differs from a connection whose
  // named handler is missing, where the text passed in is kept.
  EXPECT_EQ(text_signal.emit("x"), "");
  EXPECT_EQ(eval("calls"), "1");
  EXPECT_TRUE(messages().empty());
}

TEST_F(AppSignalBridgeTest, OtherTypeNamesGoToTheCoreBridge) {
  // A core type.
  sigc::signal0<bool> core;
  expose(&core, "sigc::signal0<bool>");
  // The signal has no arguments of its own, so the extra value is the only thing the recorder
  // sees.
  ASSERT_EQ(run("answer = true; connection = connect_signal(sig, record, 'e')"), "");
  EXPECT_EQ(eval("tolua.type(connection)"), "lua_connection");
  EXPECT_TRUE(core.emit());
  EXPECT_EQ(eval("seen"), "'e'");

  // Known to neither.
  sigc::signal<bool(RadioButton*, RadioButton*)> unnamed;
  // The same C++ signature is connected elsewhere under the name notebook_sort_signal_t. Under
  // this name no bridge knows it, which shows that the name decides and not the signal behind it.
  // The script gets nil and one message is logged.
  expose(&unnamed, "sigc::signal2<bool,RadioButton*,RadioButton*>");
  ASSERT_EQ(run("connection = connect_signal(sig, record)"), "");
  EXPECT_EQ(eval("connection"), "nil");
  const auto lines = messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Unknown signal type: sigc::signal2<bool,RadioButton*,RadioButton*>");

  // A blank after the comma: connect_signal drops it, a native caller does not.
  expose(&int_signal, "sigc::signal1<void, int>");
  ASSERT_EQ(run("seen = nil; connection = connect_signal(sig, record)"), "");
  EXPECT_EQ(eval("tolua.type(connection)"), "lua_connection");
  int_signal.emit(9);
  EXPECT_EQ(eval("seen"), "9,nil");
  // Calls the bridge directly, without the clean-up of the name that connect_signal does. A return
  // of 1 is the number of values pushed, here the nil that stands for no connection, and the
  // caller has to pop it.
  lua_handler named;
  named.L = L;
  named.name = "record";
  EXPECT_EQ(handler->connect(L, &int_signal, "sigc::signal1<void, int>", named), 1);
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_pop(L, 1);
  EXPECT_EQ(messages(), std::vector<std::string>{"Unknown signal type: sigc::signal1<void, int>"});
}

// A handler may store the object it was given, but the engine's object is only valid during the
// call. The bridge therefore empties the Lua side afterwards, and a later use raises a Lua error
// instead of reading stale memory.
TEST_F(AppSignalBridgeTest, ObjectsOfTheCallAreEmptiedAfterIt) {
  struct Case {
    const char* type;
    void* signal;
    std::function<void()> emit;
    // Uses `kept` during and after the call; the error it raises after.
    const char* use;
    const char* want_during;
    const char* want_error;
  };
  // Each expression is used twice. For the key signal, kept.code gives 65 inside the handler and
  // has to fail with "invalid 'self' in accessing variable 'code'" after the emission. Method
  // calls fail with the wording for functions instead.
  const Case cases[] = {
      {"sigc::signal1<bool,Event*,or_accumulator>", &event_signal,
       [&] { event_signal.emit(&key_event); }, "kept.type", "1",
       "invalid 'self' in accessing variable 'type'"},
      {"sigc::signal1<bool,Event::Key*,or_accumulator>", &key_signal,
       [&] { key_signal.emit(&key); }, "kept.code", "65",
       "invalid 'self' in accessing variable 'code'"},
      {"sigc::signal1<bool,Event::Mouse_Button*,or_accumulator>", &button_signal,
       [&] { button_signal.emit(&button); }, "kept.x", "12",
       "invalid 'self' in accessing variable 'x'"},
      {"sigc::signal1<bool,Event::Mouse_Motion*,or_accumulator>", &motion_signal,
       [&] { motion_signal.emit(&motion); }, "kept.x", "-3",
       "invalid 'self' in accessing variable 'x'"},
      {"sigc::signal1<void,DynamicDataStruct>", &record_signal, [&] { record_signal.emit(record); },
       "kept:get_int_var('n')", "7", "invalid 'self' in function 'get_int_var'"},
      {"sigc::signal1<bool,DynamicDataStruct,or_accumulator>", &record_or_signal,
       [&] { record_or_signal.emit(record); }, "kept:get_int_var('n')", "7",
       "invalid 'self' in function 'get_int_var'"},
      {"TooltipSignal", &tooltip_signal, [&] { tooltip_signal.emit(&record, false); },
       "kept:get_int_var('n')", "7", "invalid 'self' in function 'get_int_var'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    expose(c.signal, c.type);
    // Both globals are cleared first, so that a value left from the previous case cannot stand in
    // for one this handler did not receive.
    ASSERT_EQ(run(std::string("kept, during = nil, nil\n"
                              "connection = connect_signal(sig, function(v) kept = v; during = ") +
                  c.use + " end)"),
              "");
    c.emit();
    EXPECT_EQ(eval("during"), c.want_during);
    EXPECT_EQ(
        run(std::string("fails(function() return ") + c.use + " end, \"" + c.want_error + "\")"),
        "");
    ASSERT_EQ(run("disconnect_signal(connection)"), "");
  }
  // The engine's objects are untouched.
  EXPECT_EQ(record.get_int_var("n"), 7);
  EXPECT_EQ(key.code, 65);
}

TEST_F(AppSignalBridgeTest, TypesTheStateDoesNotKnowArriveAsNil) {
  lua_State* bare = luaL_newstate();
  luaL_openlibs(bare);
  tolua_misc_open(bare);
  // Registers the two signal names but neither Mesh nor Window, so a signal can be connected whose
  // argument type has no entry in this state.
  tolua_usertype(bare, "sigc::signal2<void,Mesh*,int>");
  tolua_usertype(bare, "sigc::signal1<void,Window*>");
  LuaSignalHandlerAppEntity bare_handler(bare);
  ASSERT_EQ(luaL_dostring(bare, kRecorder), 0);
  tolua_pushusertype(bare, &mesh_signal, "sigc::signal2<void,Mesh*,int>");
  lua_setglobal(bare, "meshes");
  tolua_pushusertype(bare, &window_signal, "sigc::signal1<void,Window*>");
  lua_setglobal(bare, "windows");
  ASSERT_EQ(luaL_dostring(bare,
                          "connect_signal(meshes, record, 'extra')\n"
                          "connect_signal(windows, record, 'extra')"),
            0);
  auto seen = [&] {
    lua_getglobal(bare, "seen");
    std::string text = lua_tostring(bare, -1);
    lua_pop(bare, 1);
    return text;
  };
  // The nil takes the unknown object's place, so later arguments keep their position: the mesh and
  // 4 arrive as nil,4,'extra'. Two rounds are needed to show that the message does not come back.
  for (int round = 0; round < 2; ++round) {
    mesh_signal.emit(&mesh, 4);
    EXPECT_EQ(seen(), "nil,4,'extra'");
    window_signal.emit(window);
    EXPECT_EQ(seen(), "nil,'extra'");
  }
  // Once per state and type.
  EXPECT_EQ(messages(),
            (std::vector<std::string>{
                "Type Mesh is not known in this Lua state: signal handlers get nil for it",
                "Type Window is not known in this Lua state: signal handlers get nil for it"}));
  // The two signals belong to the fixture and outlive this state. Its connections have to go while
  // the state is still open, or the emission below would call into a closed one.
  LuaSignalHandler::collect_connections(bare);
  lua_close(bare);
  // The bridge's own state still knows both.
  expose(&mesh_signal, "sigc::signal2<void,Mesh*,int>");
  // The missing type was noted for the other state alone; the same signal passes a proper Mesh
  // here.
  ASSERT_EQ(run("connect_signal(sig, record)"), "");
  mesh_signal.emit(&mesh, 4);
  EXPECT_EQ(eval("seen"), "Mesh,4,nil");
}

TEST_F(AppSignalBridgeTest, SourceSignalKeptPastItsSourceConnectsNothing) {
  tolua_audio_open(L);
  // Held by a unique_ptr so that the test can choose when the source dies.
  auto source = std::make_unique<SoundSource>();
  // As the sound manager's getter hands sources to scripts.
  script_watch_object(L, source.get(), "SoundSource");
  tolua_pushusertype(L, source.get(), "SoundSource");
  lua_setglobal(L, "src");
  // begin_play is a member of the source, so kept refers to memory inside it and is valid no
  // longer than the source itself.
  ASSERT_EQ(run("kept = src.begin_play; answer = nil; connect_signal(kept, record)"), "");
  source->begin_play.emit(stream);
  EXPECT_EQ(eval("seen"), "SoundStream,nil");
  // Destroys the source together with its signals, while the script still holds src and kept.
  source.reset();
  // pcall turns the failure into values: ok is false, and the message has to contain the plain
  // text "signal is nil". The global kept still exists, but no longer leads to an object.
  EXPECT_EQ(run("local ok, err = pcall(connect_signal, kept, record)\n"
                "eq(ok, false, 'connected')\n"
                "eq(string.find(err, 'signal is nil', 1, true) ~= nil, true, err)"),
            "");
  // Going through the dead source fails as well, even for a signal the script had not fetched
  // before.
  EXPECT_EQ(run("fails(function() connect_signal(src.end_play, record) end)"), "");
}

// A Lua entity with the application entities' signal handler object.
class AppSignalEntity : public LuaEntity {
 public:
  // The object is made without a state here, while the fixture passes its state to the
  // constructor.
  std::unique_ptr<LuaSignalHandler> new_signal_handler() override {
    return std::make_unique<LuaSignalHandlerAppEntity>();
  }
};

TEST_F(AppSignalBridgeTest, EmissionsAfterTheEntityStateIsReleasedCallNothing) {
  // Lives on the stack without a manager, so the test itself has to prepare the state and announce
  // the deletion.
  AppSignalEntity entity;
  entity.init_lua_state();
  lua_State* state = entity.get_main_state();
  ASSERT_NE(state, nullptr);
  // The names this test needs are registered in the entity's own state; what the fixture
  // registered belongs to a different one.
  tolua_usertype(state, "sigc::signal1<bool,Event*,or_accumulator>");
  tolua_app_probe_open(state);
  tolua_pushusertype(state, &int_signal, "sigc::signal1<void,int>");
  lua_setglobal(state, "numbers");
  tolua_pushusertype(state, &event_signal, "sigc::signal1<bool,Event*,or_accumulator>");
  lua_setglobal(state, "events");
  ASSERT_EQ(luaL_dostring(state,
                          "calls = 0\n"
                          "connect_signal(numbers, function(n) calls = calls + n end)\n"
                          "connect_signal(events, function() return true end, {})"),
            0)
      << lua_tostring(state, -1);
  // Shows that the connections work before the release: 0 + 2 gives 2. Without this, the silence
  // afterwards would prove nothing.
  int_signal.emit(2);
  lua_getglobal(state, "calls");
  EXPECT_EQ(lua_tonumber(state, -1), 2);
  lua_pop(state, 1);
  EXPECT_TRUE(event_signal.emit(&event));
  // Its deletion lets go of the state, which closes with its last holder.
  entity.inner_deletion_notify();
  // The entity has given up its state, so the remaining checks can only look at the signals.
  EXPECT_EQ(entity.get_main_state(), nullptr);
  // The signals outlive the state. Emitting must reach no Lua code, and the event signal falls
  // back to false although its handler returned true before.
  int_signal.emit(3);
  EXPECT_FALSE(event_signal.emit(&event));
  // The slots are gone from the signals, not merely inactive.
  EXPECT_TRUE(int_signal.empty());
  EXPECT_TRUE(event_signal.empty());
}

}  // namespace
