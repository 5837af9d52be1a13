// Writes the seed corpus of the connection_stream fuzz target: byte streams
// that the client's ConnectionManager sends over a loopback connection (the
// server speaks the same framing), some of them damaged.
// connection_stream_corpus_maker CORPUS_FOLDER
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/network/network_core.h"
#include "core_engine/network/tcp_client.h"
#include "game_engine/core/connection_manager.h"
#include "tests/support/protocol_dictionary.h"

namespace {
using Bytes = std::vector<uint8_t>;

void write(const std::string& path, uint8_t first, uint8_t step, const Bytes& stream) {
  std::ofstream out(path, std::ios::binary);
  out.put(static_cast<char>(first));
  out.put(static_cast<char>(step));
  out.write(reinterpret_cast<const char*>(stream.data()),
            static_cast<std::streamsize>(stream.size()));
}

Message update(int32_t i) {
  Message m;
  m.set_type("state_update");
  m.set_sender("player_connection", 0);
  m.set_recipient("game_core", 2);
  m.set_int_var("i", i);
  std::vector<std::string> texts{"north", "south"};
  m.set_string_array_var("sa", &texts);
  return m;
}

// Sends the messages through a fresh connection and returns the bytes the
// peer received.
Bytes capture(const std::vector<Message>& messages) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener, 1);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  Bytes stream;
  {
    ConnectionManager manager;
    manager.connect("127.0.0.1", ntohs(address.sin_port), 0);
    const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    manager.set_ready(true);
    for (const Message& m : messages) manager.send_message(m);
    manager.disconnect();
    uint8_t block[4096];
    ssize_t got = 0;
    while ((got = recv(peer, block, sizeof block, 0)) > 0)
      stream.insert(stream.end(), block, block + got);
    close(peer);
  }
  close(listener);
  return stream;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  NetworkCore core(1, true);
  Protocol* protocol = Protocol::create("default", false);
  protocol_test::add_rich_sections(*protocol);

  Message ping;
  ping.set_type("ping");
  ping.set_sender("player_connection", 0);
  ping.set_recipient("game_core", 0);
  Message odd;
  odd.set_type("no_such_type");
  odd.set_sender("player_connection", 0);
  odd.set_recipient("chat", 0);
  odd.set_int_var("n", 5);
  const Bytes stream = capture({update(1), ping, update(2), odd, update(3)});
  if (stream.empty()) {
    std::fprintf(stderr, "nothing captured\n");
    return 1;
  }
  write(dir + "/names_then_codes_byte_by_byte", 0, 0, stream);
  write(dir + "/names_then_codes_mixed_chunks", 5, 13, stream);
  write(dir + "/cut_short", 40, 7, Bytes(stream.begin(), stream.begin() + stream.size() / 2));

  // The second packet with a sequence nobody announced.
  Bytes wrong = stream;
  const uint32_t first_length =
      wrong[0] | wrong[1] << 8 | wrong[2] << 16 | uint32_t{wrong[3]} << 24;
  wrong[8 + first_length + 4] ^= 0x5A;
  write(dir + "/wrong_sequence", 96, 1, wrong);

  // A header at the size limit, then a packet that must not be framed.
  Bytes huge = {0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x01, 0x00};
  huge.insert(huge.end(), stream.begin(), stream.end());
  write(dir + "/huge_header", 3, 3, huge);
  // Record arrays as the client writes them, whole and cut inside the array.
  Message items = update(4);
  std::vector<DynamicDataStruct> records(40);
  for (size_t r = 0; r < records.size(); ++r) {
    records[r].set_int_var("id", static_cast<int32_t>(r));
    if (r % 2) records[r].set_str_var("label", "crate");
  }
  items.set_dynamic_data_struct_array_var("items", &records);
  const Bytes with_items = capture({items, update(5)});
  write(dir + "/record_arrays", 7, 31, with_items);
  write(dir + "/record_arrays_cut_short", 2, 9,
        Bytes(with_items.begin(), with_items.begin() + with_items.size() * 2 / 5));
  // A body that does not decode.
  write(dir + "/undecodable_body", 1, 2, Bytes{3, 0, 0, 0, 0, 0, 1, 0, 0xFF, 0xFF, 0xFF});
  return 0;
}
