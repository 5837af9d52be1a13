/*
 * Holds the one process-wide effect manager pointer: the first to publish keeps it until
 * withdrawn, and later ones are refused meanwhile.
 */
#include "game_engine/fx_system/interfaces/i_fx_manager.h"

namespace Effect {

IFXManager* IFXManager::instance = nullptr;

IFXManager::~IFXManager() {
  withdraw(this);
}

bool IFXManager::publish(IFXManager* manager) {
  if (instance) return false;
  instance = manager;
  return true;
}

void IFXManager::withdraw(IFXManager* manager) {
  if (instance == manager) instance = nullptr;
}

}  // namespace Effect
