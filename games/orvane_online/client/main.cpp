// orvane_client [ACCOUNT... PASSWORD | CHANNEL]: the game client.
#include "game_engine/core/client_main.h"
#include "games/orvane_online/lib/client/game_client.h"
#include "games/orvane_online/scripts/scripts_digest.h"

int main(int argc, char** argv) {
  return client_main(argc, argv, kScriptsArchiveDigest, &make_game_client);
}
