/*
 * Bridges a plain function-pointer slot to a std::function: the slot carries `this` as context,
 * and run casts it back before calling the handler.
 */
#include "core_engine/platform/steamworks/steam_callback.h"

#include <utility>

#include "core_engine/platform/steamworks/steamworks_library.h"

SteamCallback::SteamCallback(int32_t id, Handler handler)
    : id_(id), handler_(std::move(handler)), slot_{&SteamCallback::run, this} {}

SteamCallback::~SteamCallback() {
  // The library layer holds the address of slot_, so it must be withdrawn before the member goes.
  unregister_callback();
}

void SteamCallback::register_callback() {
  SteamworksLibrary::get_instance().register_callback(&slot_, id_);
}

void SteamCallback::unregister_callback() {
  SteamworksLibrary::get_instance().unregister_callback(&slot_);
}

void SteamCallback::run(void* context, const void* record, uint32_t size) {
  auto* self = static_cast<SteamCallback*>(context);
  if (self && self->handler_) self->handler_(record, size);
}
