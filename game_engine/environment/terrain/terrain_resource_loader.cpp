/*
 * Asks the resource manager for the world map, its regions, its binaries and map object resources,
 * files the answers in tables and announces them by signals. The world map comes first: its
 * arrival requests the regions, the last region answer requests the binaries, and their answers
 * complete the map data. Later windows of regions are counted in batches, whose id travels in the
 * message metadata and comes back with the answer. Failed loads take the same path as successful
 * ones, so that the counting still ends. One mutex guards the tables, and methods that hold it
 * call others that take it again, so it must be recursive.
 */
#include "game_engine/environment/terrain/terrain_resource_loader.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/resource.h"
#include "game_engine/environment/terrain/resource_types/resource_world_map.h"

namespace Terrain {

namespace {

constexpr const char* kModule = "Terrain Resource Loader";
constexpr const char* kBatchModule = "TerrainResourceLoader";
// What get_visible_regions' windows may span: 2r cells per side.

void log_at(const std::string& text, const char* module, int level, int line) {
  log_message(text, module, level, __FILE__, line);
}

// A variable of the wrong type is treated as absent, so callers test for null alone before
// converting the value.
const DynamicDataStruct::Var* typed(const DynamicDataStruct& record, const char* key,
                                    int32_t type) {
  const DynamicDataStruct::Var* var = record.lookup(key);
  return var && var->type() == type ? var : nullptr;
}

std::string text_of(const DynamicDataStruct& record, const char* key) {
  const DynamicDataStruct::Var* var = typed(record, key, DynamicDataStruct::T_STRING);
  return var ? var->c_str() : "";
}

bool resource_exists(int32_t id) {
  EntityManager* entities = EntityManager::get_instance();
  return entities && entities->get_entity("resource", id);
}

}  // namespace

// The connections are cut before the pointer is dropped, so the old entity can no longer call
// back. The table entry itself stays; erase_region removes it.
void TerrainResourceLoader::RegionEntry::forget() {
  reload.disconnect();
  destroyed.disconnect();
  entity = nullptr;
}

TerrainResourceLoader::TerrainResourceLoader() {
  batches_.max_load_factor(1.0f);
  release_timer_.set_name("terrain_resource_loader_release_timer");
  release_timer_.event.connect(sigc::mem_fun(*this, &TerrainResourceLoader::on_release_tick));
}

TerrainResourceLoader::~TerrainResourceLoader() {
  // Region entities may outlive the loader, so the timer and the signal connections that point at
  // it are ended first.
  release_timer_.stop();
  for (auto& [id, entry] : regions_) entry.forget();
}

std::unique_ptr<Entity> TerrainResourceLoader::create() {
  return std::make_unique<TerrainResourceLoader>();
}

// The window is half open. For centre 10 and radius 3 it runs from 8 up to but not including 14,
// six cells; the symmetric form ends at 13 and has five, with the centre in the middle.
TerrainResourceLoader::Window TerrainResourceLoader::region_window(
    Point2D centre, int32_t radius, bool symmetric, bool lower_limit,
    std::optional<Point2D> upper_limit) {
  // In 64 bits: a centre near the ends of int32 must not wrap.
  const int64_t r = radius;
  int64_t low_x = centre.x, low_z = centre.y;
  int64_t high_x = 0, high_z = 0;
  const int64_t extra = symmetric ? 0 : 1;
  // Radius 0 and negative ones are treated as 1: the centre alone when symmetric, otherwise the
  // centre and the next cell.
  if (r < 2) {
    high_x = low_x + 1 + extra;
    high_z = low_z + 1 + extra;
  } else {
    low_x -= r - 1;
    low_z -= r - 1;
    high_x = centre.x + r + extra;
    high_z = centre.y + r + extra;
  }
  if (lower_limit) {
    low_x = std::max<int64_t>(low_x, 0);
    low_z = std::max<int64_t>(low_z, 0);
  }
  // The upper limit is exclusive, so a region count can be passed as it is: with 12 regions an end
  // of 14 becomes 12. A window from 18 would then end before it starts, and is made empty at 18
  // below.
  if (upper_limit) {
    high_x = std::min<int64_t>(high_x, upper_limit->x);
    high_z = std::min<int64_t>(high_z, upper_limit->y);
  }
  // An empty window, not a negative one.
  high_x = std::max(high_x, low_x);
  high_z = std::max(high_z, low_z);
  const auto clamp = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
  };
  return Window{Point2D(clamp(low_x), clamp(low_z)), Point2D(clamp(high_x), clamp(high_z))};
}

void TerrainResourceLoader::register_message_handlers() {
  Entity::register_message_handlers();
  add_message_handler("resource_loaded", &TerrainResourceLoader::on_resource_loaded);
  add_message_handler("operation_response", &TerrainResourceLoader::on_operation_response);
  // A failure is marked and handed on to on_resource_loaded, so both outcomes are sorted by type
  // in one place.
  add_message_handler("resource_load_failed", &TerrainResourceLoader::on_resource_load_failed);
}

// ---- requests ----

void TerrainResourceLoader::send_request(int32_t id, std::optional<int32_t> priority,
                                         std::optional<int32_t> batch_id, bool dont_fail) {
  auto* msg = new Message;
  msg->set_int_var("id", id);
  if (dont_fail) msg->set_int_var("dont_fail", 0);
  if (priority) msg->set_int_var("priority", *priority);
  // region_loaded reads this id from the answer's metadata to find the batch to count in.
  if (batch_id) msg->metadata.set_int_var("load_request_id", *batch_id);
  send_message("request_resource_load", "resource_manager", 0, msg);
}

void TerrainResourceLoader::send_request_list(const std::vector<int32_t>& ids, int32_t priority,
                                              std::optional<int32_t> batch_id) {
  auto* msg = new Message;
  msg->set_int_array_var("id_list", &ids);
  msg->set_int_var("priority", priority);
  if (batch_id) msg->metadata.set_int_var("load_request_id", *batch_id);
  send_message("request_resource_load", "resource_manager", 0, msg);
}

void TerrainResourceLoader::unparent(int32_t id) {
  // Only to an entity that exists: a note held for a later one of the same
  // id would take a parent it never had.
  release_resource(this, id);
}

void TerrainResourceLoader::request_world_map(int32_t id) {
  {
    // Noted before the request goes out, so that a failure naming no type can still be recognised
    // as the world map by its id.
    MutexLock hold(mutex_);
    requested_world_map_ = id;
  }
  send_request(id, std::nullopt, std::nullopt, true);
}

std::vector<int32_t> TerrainResourceLoader::world_region_ids() const {
  std::vector<int32_t> ids;
  if (!world_map_) return ids;
  const int32_t count_x = world_map_->get_region_count_x();
  const int32_t count_z = world_map_->get_region_count_z();
  if (!world_map_->has_region_table()) return ids;
  std::unordered_set<int32_t> seen;
  for (int32_t z = 0; z < count_z; ++z) {
    for (int32_t x = 0; x < count_x; ++x) {
      const int32_t id = world_map_->get_region_id(x, z);
      // Cells without a region (-1) are skipped and repeated ids are listed once: cells 5, 5, -1,
      // 7 give 5 and 7. check_world_pass relies on this when it compares counts.
      if (id != -1 && seen.insert(id).second) ids.push_back(id);
    }
  }
  return ids;
}

CountedPtr<TerrainWorldMap> TerrainResourceLoader::get_world_map() {
  MutexLock hold(mutex_);
  return world_map_;
}

int32_t TerrainResourceLoader::new_load_batch() {
  MutexLock hold(mutex_);
  int32_t id = 0;
  // After the largest int the numbering restarts at 1, so an id still held by an open batch has to
  // be skipped.
  do {
    id = next_batch_id_;
    next_batch_id_ = next_batch_id_ == std::numeric_limits<int32_t>::max() ? 1 : next_batch_id_ + 1;
  } while (batches_.count(id) != 0);
  batches_.emplace(id, Batch{});
  return id;
}

bool TerrainResourceLoader::batch_complete(const Batch& batch) const {
  if (batch.loaded > batch.total) {
    log_at("Error: regions_loaded (" + std::to_string(batch.loaded) + ") > (" +
               std::to_string(batch.total) + ")\n",
           kBatchModule, Logger::ERROR_SEVERE, __LINE__);
  }
  // Equality is required, so a batch counted past its total is reported above and not taken as
  // complete.
  return batch.loaded == batch.total;
}

void TerrainResourceLoader::load_regions(Point2D centre, int32_t radius) {
  // The batch may finish on this thread or the main one: the emission is
  // under the lock, as a signal is not to be emitted on two at once.
  MutexLock hold(mutex_);
  const int32_t batch_id = new_load_batch();
  Batch& batch = batches_[batch_id];
  // Without a world map the counts are zero, which makes the window empty. The loops then never
  // touch the missing map, and the batch finishes at once with 0 of 0.
  const Point2D counts =
      world_map_ ? Point2D(world_map_->get_region_count_x(), world_map_->get_region_count_z())
                 : Point2D(0, 0);
  const Window window = region_window(centre, radius, false, true, counts);
  batch.total = 0;
  std::vector<int32_t> wanted;
  for (int32_t x = window.lower.x; x < window.upper.x; ++x) {
    for (int32_t z = window.lower.y; z < window.upper.y; ++z) {
      const int32_t id = world_map_->get_region_id(x, z);
      // Cells without a region and regions already in the table count as loaded straight away. In
      // a window of 36 cells with 30 of them known, 30 are counted here and 6 are requested.
      if (id == -1 || regions_.count(id) != 0) {
        ++batch.loaded;
      } else {
        wanted.push_back(id);
      }
      ++batch.total;
      // Kept so that on_region_reload can tell which open batches contain a region.
      batch.ids.push_back(id);
    }
  }
  if (!wanted.empty()) send_request_list(wanted, kWindowPriority, batch_id);
  if (batch_complete(batch)) {
    // Erased before the signal, so a handler that starts a new batch no longer finds this one. The
    // batch reference is invalid from here on.
    batches_.erase(batch_id);
    load_batch_finished.emit();
  }
}

void TerrainResourceLoader::erase_region(int32_t id) {
  auto it = regions_.find(id);
  if (it == regions_.end()) return;
  it->second.forget();
  regions_.erase(it);
}

void TerrainResourceLoader::unload_region(int32_t id) {
  MutexLock hold(mutex_);
  if (regions_.count(id) == 0) {
    log_at("Tried to unload an unexisting region: " + std::to_string(id) + "\n", kModule,
           Logger::ERROR_SEVERE, __LINE__);
    return;
  }
  // The entry goes first: its connections are cut before the release, so a destruction that
  // follows does not report back here.
  erase_region(id);
  unparent(id);
}

void TerrainResourceLoader::unload_all(int32_t world_map_id) {
  MutexLock hold(mutex_);
  if (!world_map_ || world_map_->get_resource_id() != world_map_id) {
    log_at("unload_all for world map " + std::to_string(world_map_id) +
               ", which is not the current one\n",
           kModule, Logger::WARNING, __LINE__);
    return;
  }
  const std::vector<int32_t> ids = world_region_ids();
  // Queued before the release. The table entries stay until the timer finds their entities gone,
  // and busy_ stays true for as long as any id waits.
  pending_releases_.insert(pending_releases_.end(), ids.begin(), ids.end());
  release_resources(this, ids);
  busy_.store(true, std::memory_order_release);
  if (!release_timer_.is_started()) release_timer_.start();
}

void TerrainResourceLoader::on_release_tick() {
  MutexLock hold(mutex_);
  size_t done = 0;
  while (done < pending_releases_.size()) {
    const int32_t id = pending_releases_[done];
    // The queue is worked strictly from the front. With 4, 9, 7 waiting and 9 still alive, 4 is
    // removed while 9 and 7 stay for a later tick, even if 7 is already gone.
    if (resource_exists(id)) break;
    erase_region(id);
    ++done;
  }
  pending_releases_.erase(pending_releases_.begin(),
                          pending_releases_.begin() + static_cast<std::ptrdiff_t>(done));
  if (pending_releases_.empty()) {
    release_timer_.stop();
    busy_.store(false, std::memory_order_release);
  }
}

Resource_TerrainRegion* TerrainResourceLoader::get_region_resource(int32_t id) {
  MutexLock hold(mutex_);
  auto it = regions_.find(id);
  // Null stands for an unknown id as well as for a known one whose load failed or whose entity was
  // destroyed.
  return it == regions_.end() ? nullptr : it->second.entity;
}

const CountedPtr<RegionBase>& TerrainResourceLoader::empty_region() {
  // Made on first use and then shared by all empty cells. world_map_loaded drops it, as a new
  // world map has to make its own.
  if (!empty_region_) {
    empty_region_ = world_map_ ? world_map_->create_empty_region()
                               : CountedPtr<RegionBase>::adopt(new RegionBase);
  }
  return empty_region_;
}

bool TerrainResourceLoader::get_visible_regions(RegionGrid& grid, Point2D& origin, Point2D& offset,
                                                Point2D centre, int32_t radius) {
  MutexLock hold(mutex_);
  if (radius > kMaxVisibleRadius) {
    log_at("get_visible_regions: radius " + std::to_string(radius) + " cut to " +
               std::to_string(kMaxVisibleRadius) + "\n",
           kModule, Logger::WARNING, __LINE__);
    radius = kMaxVisibleRadius;
  }
  const Point2D limit(kVisibleLimit, kVisibleLimit);
  // No lower limit here: the window may start at negative cells, so that grid column c still
  // stands for region x lower.x + c at the map's edge.
  const Window window = region_window(centre, radius, false, false, limit);
  const Point2D size = window.size();
  grid.assign(static_cast<size_t>(size.x),
              std::vector<CountedPtr<RegionBase>>(static_cast<size_t>(size.y)));
  const int32_t count_x = world_map_ ? world_map_->get_region_count_x() : 0;
  const int32_t count_z = world_map_ ? world_map_->get_region_count_z() : 0;
  for (int32_t c = 0; c < size.x; ++c) {
    for (int32_t r = 0; r < size.y; ++r) {
      const int32_t x = window.lower.x + c, z = window.lower.y + r;
      // Cells outside the map stay null, which tells them apart from cells on the map that merely
      // have no region and get the shared empty one.
      if (x < 0 || z < 0 || x >= count_x || z >= count_z) continue;
      const int32_t id = world_map_->get_region_id(x, z);
      if (id == -1) {
        grid[c][r] = empty_region();
        continue;
      }
      auto it = regions_.find(id);
      if (it == regions_.end()) {
        log_at(
            "FATAL ERROR! TerrainResourceLoader::get_visible_regions : TRIED TO ACCESS A REGION "
            "ID THAT DOES NOT EXISTS IN resmap.terrain_region_map, THE APPLICATION HAS BECOME "
            "UNSTABLE!\n",
            kModule, Logger::ERROR_CRASH, __LINE__);
        // The grid is partly filled at this point, while origin and offset are untouched, so the
        // results are not to be used after false.
        return false;
      }
      const Resource_TerrainRegion* entity = it->second.entity;
      // An id whose load failed or whose entity is gone is still in the table and shows as empty
      // ground instead of failing the call.
      grid[c][r] = entity && entity->get_region() ? entity->get_region() : empty_region();
    }
  }
  // Differs from the grid's window: symmetric and cut at zero. For centre (1, 5) and radius 3,
  // within the limit, x runs from 0 to 4 and z from 3 to 8, so offset is (4, 5) while the grid is
  // 6 by 6.
  const Window shown = region_window(centre, radius, true, true, limit);
  origin = Point2D(0, 0);
  offset = shown.size();
  return true;
}

// ---- map objects ----

void TerrainResourceLoader::request_map_objects(RegionBase& region) {
  // The two lists run in step, place k belonging to object k, which is the pairing
  // TerrainManager::map_objects_arrived reads.
  std::vector<Point2D> places;
  std::vector<CountedPtr<MapobjectInstance>> objects;
  const int32_t count = region.get_object_count();
  places.reserve(static_cast<size_t>(count));
  objects.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    places.emplace_back(region.get_grid_x(), region.get_grid_z());
    objects.emplace_back(region.get_object(i));
  }
  map_objects_ready.emit(places, objects);
}

std::shared_ptr<TerrainResourceLoader::MapObjectResourceSignal>
TerrainResourceLoader::request_map_object_resource(int32_t id) {
  MutexLock hold(mutex_);
  auto [it, made] = map_objects_.try_emplace(id);
  // One request serves all users: later callers just raise the count and share the signal. The
  // shared pointer keeps the signal valid for a caller after the record is erased.
  if (made) send_request(id, std::nullopt, std::nullopt, true);
  ++it->second.users;
  return it->second.signal;
}

bool TerrainResourceLoader::is_map_object_resource_loaded(int32_t id) {
  MutexLock hold(mutex_);
  auto it = map_objects_.find(id);
  return it != map_objects_.end() && it->second.resource;
}

ResourceEntity* TerrainResourceLoader::acquire_loaded_map_object_resource(int32_t id) {
  MutexLock hold(mutex_);
  auto it = map_objects_.find(id);
  if (it == map_objects_.end()) return nullptr;
  // The caller is counted even when the resource has not arrived and null is returned. So each
  // call that finds a record needs its own release.
  ++it->second.users;
  return it->second.resource;
}

void TerrainResourceLoader::release_map_object_resource(int32_t id) {
  MutexLock hold(mutex_);
  auto it = map_objects_.find(id);
  if (it == map_objects_.end()) return;
  MapObjectResource& record = it->second;
  record.users = std::max(record.users - 1, 0);
  if (record.users > 0) return;
  // With the answer still on its way there is nothing to let go of yet. The record is erased all
  // the same, and map_object_loaded releases the late arrival.
  if (record.resource) unparent(id);
  map_objects_.erase(it);
}

// ---- storing ----

void TerrainResourceLoader::send_update(Resource& resource, const char* type) {
  std::unique_ptr<Message> msg = resource.pack(false);
  if (!msg) {
    log_at("Resource " + std::to_string(resource.get_id()) + " could not be packed\n", kModule,
           Logger::ERROR_SEVERE, __LINE__);
    return;
  }
  if (type) msg->set_str_var("type", type);
  // Ownership of the message is given up here, so it must not be used after this call.
  send_message("update_resource", "list_manager", 0, msg.release());
}

void TerrainResourceLoader::store_region(RegionBase& region) {
  std::unique_ptr<Resource> resource = Resource_TerrainRegion::pack_region(region);
  if (!resource) {
    log_at("Region " + std::to_string(region.get_id()) + " has no resource to be stored in\n",
           kModule, Logger::WARNING, __LINE__);
    return;
  }
  {
    MutexLock hold(mutex_);
    // Counted before the update is sent, so that its confirmation cannot arrive while none is
    // outstanding.
    ++stored_sent_;
  }
  send_update(*resource, "REGION_BASE");
}

void TerrainResourceLoader::store_world_map() {
  MutexLock hold(mutex_);
  if (!world_map_ || world_map_->get_resource_id() <= 0) {
    log_at("No world map to store\n", kModule, Logger::WARNING, __LINE__);
    return;
  }
  Resource resource;
  resource.set_id(world_map_->get_resource_id());
  resource.set_version(0);
  resource.set_name("WORLDMAP");
  resource.set_description(world_map_description_);
  world_map_->write_record(resource);
  // No type is passed, so the message keeps whatever type the packing gave it.
  send_update(resource, nullptr);
}

void TerrainResourceLoader::release_everything() {
  {
    MutexLock hold(mutex_);
    std::vector<int32_t> ids;
    ids.reserve(regions_.size());
    for (auto& [id, entry] : regions_) {
      // Cut before the release below, so that entities destroyed by it do not call back while the
      // table is being cleared.
      entry.forget();
      ids.push_back(id);
    }
    regions_.clear();
    release_resources(this, ids);
    if (world_map_) unparent(world_map_->get_resource_id());
    // A record's hold goes with it, or its resource would stay for good.
    for (auto& [id, record] : map_objects_) {
      if (record.resource) unparent(id);
    }
    map_objects_.clear();
  }
  // Emitted after the lock is let go, so handlers do not run while this method holds the tables.
  everything_released.emit();
}

// ---- answers ----

std::string TerrainResourceLoader::type_of(const Message& msg, int32_t id, ResourceEntity* entity) {
  // The message's own type wins, then the entity's. After that the id is compared with what was
  // asked for, and an id that matches nothing is taken for a region. The caller holds the mutex,
  // as the comparisons read shared tables.
  std::string type = text_of(msg, "resource_name");
  if (!type.empty()) return type;
  if (entity) return entity->get_type();
  // A failure without its type: what the id was asked for as.
  if (id == requested_world_map_) return "WORLDMAP";
  if (world_map_ &&
      (id == world_map_->get_indices_weights_id() || id == world_map_->get_usages_id()))
    return "BINARY";
  if (map_objects_.count(id) != 0) return "MAPOBJECT";
  return "TERRAIN_REGION";
}

void TerrainResourceLoader::on_resource_loaded(Message* msg) {
  // Only the resource system answers: one from a server is not trusted.
  if (refused_from_network(msg)) return;
  const DynamicDataStruct::Var* id_var = typed(*msg, "resource_id", DynamicDataStruct::T_INT);
  auto* entity = dynamic_cast<ResourceEntity*>(ResourceEntity::live_pointer(*msg));
  const bool failed = msg->is_var("resource_failed");
  // A failure may come without an entity, a success may not. An entity that is present must carry
  // the same id as the message, or it would be filed under the wrong key.
  if (!id_var || (!failed && !entity) ||
      (entity && entity->get_resource_id() != id_var->to_int())) {
    log_at(log_prefix() + "Ignored " + msg->get_type() + " without its resource (" +
               msg->sender.to_string() + ")\n",
           kModule, Logger::ERROR_MINOR, __LINE__);
    return;
  }
  const int32_t id = id_var->to_int();
  if (failed) {
    log_at("Got a failed resource from Resource Manager...\n", kModule, Logger::WARNING, __LINE__);
  }
  std::string type;
  {
    MutexLock hold(mutex_);
    // The lock covers the lookup alone; each handler below takes it again for its own work.
    type = type_of(*msg, id, entity);
  }
  if (type == "TERRAIN_REGION") {
    region_loaded(*msg, id, entity, failed);
  } else if (type == "WORLDMAP") {
    world_map_loaded(id, entity, failed);
  } else if (type == "BINARY") {
    // A failed binary is passed as null but still marks its slot as answered, so the world map
    // data does not wait for it for ever.
    binary_loaded(id, failed ? nullptr : entity);
  } else {
    map_object_loaded(id, entity, failed);
  }
}

void TerrainResourceLoader::region_loaded(const Message& msg, int32_t id, ResourceEntity* entity,
                                          bool failed) {
  auto* region = failed ? nullptr : dynamic_cast<Resource_TerrainRegion*>(entity);
  if (!failed && !region) {
    log_at(log_prefix() + "Ignored a TERRAIN_REGION answer whose resource is no region\n", kModule,
           Logger::ERROR_MINOR, __LINE__);
    return;
  }
  CountedPtr<RegionBase> arrived;
  bool finished = false;
  {
    MutexLock hold(mutex_);
    // An entry is made for a failed region too, with a null entity. The world pass and the batches
    // can then finish although the region is missing.
    RegionEntry& entry = regions_[id];
    // The same entity may answer again, after a reload for instance. Its connections are then
    // kept, as a second pair would run each handler twice.
    if (entry.entity != region) {
      entry.forget();
      entry.entity = region;
      if (region) {
        entry.reload = region->get_reload_signal().connect(
            sigc::mem_fun(*this, &TerrainResourceLoader::on_region_reload));
        entry.destroyed = region->destroyed_signal().connect(
            sigc::mem_fun(*this, &TerrainResourceLoader::on_region_destroyed));
      }
    }
    if (region) arrived = region->get_region();
    const DynamicDataStruct::Var* batch_id =
        typed(msg.metadata, "load_request_id", DynamicDataStruct::T_INT);
    // Regions requested with the world map carry no batch id, so an answer without one advances
    // the world pass instead.
    if (!batch_id) {
      check_world_pass();
    } else if (auto it = batches_.find(batch_id->to_int()); it != batches_.end()) {
      ++it->second.loaded;
      if (batch_complete(it->second)) {
        batches_.erase(it);
        finished = true;
      }
    }
    if (finished) load_batch_finished.emit();
  }
  // Emitted outside the lock; the counted pointer holds the region alive until the handlers are
  // done.
  if (arrived) region_arrived.emit(arrived.get());
}

void TerrainResourceLoader::check_world_pass() {
  if (!world_map_ || world_pass_done_) return;
  const std::vector<int32_t> ids = world_region_ids();
  // The ids are unique, so equal counts together with every table id being on the map mean that
  // each region has been answered. Entries left from another map hold the pass up until they are
  // erased.
  if (regions_.size() != ids.size()) return;
  for (const auto& [id, entry] : regions_) {
    if (!world_map_->has_region(id)) return;
  }
  // Set before anything is sent or emitted, so the step runs once per world map even when more
  // region answers follow.
  world_pass_done_ = true;
  const int32_t weights = world_map_->get_indices_weights_id();
  const int32_t usages = world_map_->get_usages_id();
  if (weights == -1 && usages == -1) {
    world_map_data_ready.emit(world_map_.get());
    return;
  }
  weights_ = WorldBinary{};
  usages_ = WorldBinary{};
  if (weights != -1) send_request(weights, std::nullopt, std::nullopt, false);
  // When both ids name the same resource it is requested once, and its one answer fills both
  // slots.
  if (usages != -1 && usages != weights) send_request(usages, std::nullopt, std::nullopt, false);
}

void TerrainResourceLoader::world_map_loaded(int32_t id, ResourceEntity* entity, bool failed) {
  auto* map_entity = failed ? nullptr : dynamic_cast<Resource_WorldMap*>(entity);
  // A failed or unusable answer leaves the current world map in place.
  if (!map_entity || !map_entity->get_world_map()) {
    log_at("World map " + std::to_string(id) + " is not to be had\n", kModule, Logger::ERROR_SEVERE,
           __LINE__);
    return;
  }
  MutexLock hold(mutex_);
  world_map_ = map_entity->get_world_map();
  world_map_description_ = map_entity->get_description();
  // A new map starts its own pass, and the empty region made by the previous map is dropped. Both
  // have to happen before the requests, as their answers depend on them.
  world_pass_done_ = false;
  empty_region_.reset();
  const std::vector<int32_t> ids = world_region_ids();
  if (!ids.empty()) {
    send_request_list(ids, kWorldPassPriority, std::nullopt);
  } else {
    // No region to wait for (the placeholder has none): the data is
    // complete now.
    check_world_pass();
  }
}

void TerrainResourceLoader::binary_loaded(int32_t id, ResourceEntity* entity) {
  MutexLock hold(mutex_);
  if (!world_map_) return;
  const int32_t weights = world_map_->get_indices_weights_id();
  const int32_t usages = world_map_->get_usages_id();
  // Two separate tests, since one id may serve for both. The answered flag is set even for a null
  // entity, which tells a failure from an answer still awaited.
  if (id == weights) weights_ = WorldBinary{entity, true};
  if (id == usages) usages_ = WorldBinary{entity, true};
  if (id != weights && id != usages) {
    // Not one of ours: let it go.
    if (entity) unparent(id);
    return;
  }
  check_world_binaries();
}

void TerrainResourceLoader::check_world_binaries() {
  const int32_t weights = world_map_->get_indices_weights_id();
  const int32_t usages = world_map_->get_usages_id();
  // An id of -1 means that there is no such binary, so that slot is not waited for.
  if ((weights != -1 && !weights_.answered) || (usages != -1 && !usages_.answered)) return;
  // Emitted before the releases below, so the handlers still find the binaries held. A shared id
  // is released once.
  world_map_data_ready.emit(world_map_.get());
  if (weights_.resource) unparent(weights);
  if (usages_.resource && usages != weights) unparent(usages);
  weights_ = WorldBinary{};
  usages_ = WorldBinary{};
}

void TerrainResourceLoader::map_object_loaded(int32_t id, ResourceEntity* entity, bool failed) {
  MutexLock hold(mutex_);
  auto it = map_objects_.find(id);
  if (it == map_objects_.end()) {
    // Nobody wants it any more.
    if (entity) unparent(id);
    return;
  }
  // A slot may release the last use and erase the record during the emission; this copy keeps the
  // signal alive until it returns.
  const std::shared_ptr<MapObjectResourceSignal> signal = it->second.signal;
  // Stored before the emission, so that a slot which releases its use at once also lets the
  // resource go.
  it->second.resource = entity;
  if (!failed) {
    signal->emit(entity);
    // A slot may have let go of it already.
    it = map_objects_.find(id);
    // The record is looked up again because the slots may have changed the table. It stays if
    // someone still uses it; with no user left, null is announced and the resource is let go.
    if (it == map_objects_.end() || it->second.users > 0) return;
    signal->emit(nullptr);
    unparent(id);
  } else {
    if (it->second.users > 0) signal->emit(nullptr);
    // A failed resource's entity keeps its requesters until they let go.
    if (entity) unparent(id);
  }
  // Erased by id, not by iterator, because the slots called above may have removed the record
  // already.
  map_objects_.erase(id);
}

void TerrainResourceLoader::on_resource_load_failed(Message* msg) {
  if (refused_from_network(msg)) return;
  const DynamicDataStruct::Var* id_var = typed(*msg, "resource_id", DynamicDataStruct::T_INT);
  log_at(text_of(*msg, "resource_name") + " resource " +
             (id_var ? std::to_string(id_var->to_int()) : std::string("?")) + " failed (" +
             text_of(*msg, "reason") + ")",
         kModule, Logger::INFO, __LINE__);
  // This mark is what on_resource_loaded tests to accept an answer without an entity and to pass
  // it on as failed.
  msg->set_int_var("resource_failed", 1);
  on_resource_loaded(msg);
}

void TerrainResourceLoader::on_region_reload(int32_t id) {
  MutexLock hold(mutex_);
  for (auto& [batch_id, batch] : batches_) {
    if (std::find(batch.ids.begin(), batch.ids.end(), id) == batch.ids.end()) continue;
    // The count is taken back because the repeated request will add one again when answered: a
    // batch at 20 of 36 drops to 19 and returns to 20. The batch id goes along so the answer finds
    // its batch.
    --batch.loaded;
    send_request(id, kWindowPriority, batch_id, false);
  }
}

void TerrainResourceLoader::on_region_destroyed(int32_t id) {
  MutexLock hold(mutex_);
  auto it = regions_.find(id);
  // The table keeps the id until the release timer or an unload removes
  // it; only the entity is gone.
  if (it != regions_.end()) it->second.forget();
}

void TerrainResourceLoader::on_operation_response(Message* msg) {
  // The resource server's answer, relayed by the list manager (still marked
  // as from the network): taken only from there.
  if (std::string(msg->get_sender_name()) != "list_manager") {
    log_at(log_prefix() + "Ignored operation_response from " + msg->sender.to_string() + "\n",
           kModule, Logger::WARNING, __LINE__);
    return;
  }
  const std::string operation = text_of(*msg, "operation");
  if (operation != "store" && operation != "update") return;
  const std::string type = text_of(*msg, "type");
  bool confirmed_all = false;
  int32_t confirmed = 0, sent = 0;
  bool progress = false;
  {
    MutexLock hold(mutex_);
    if (type == "REGION_BASE") {
      // A confirmation beyond those sent is dropped, or the counts could never meet again.
      if (stored_confirmed_ >= stored_sent_) {
        log_at("Ignored a region store confirmation with none outstanding\n", kModule,
               Logger::WARNING, __LINE__);
        return;
      }
      // Copied to locals, as the counters may be reset below and the signals are emitted after the
      // lock. Three stores report (1, 3), (2, 3) and (3, 3), and the last one also emits
      // stored_regions_confirmed.
      confirmed = ++stored_confirmed_;
      sent = stored_sent_;
      progress = true;
      if (stored_confirmed_ == stored_sent_) {
        stored_confirmed_ = 0;
        stored_sent_ = 0;
        confirmed_all = true;
      }
    } else if (type == "BINARY") {
      const DynamicDataStruct::Var* id = typed(*msg, "id", DynamicDataStruct::T_INT);
      const std::string binary = text_of(*msg, "binary_type");
      if (!world_map_ || !id || (binary != "weights" && binary != "zone_usage")) return;
      if (binary == "weights") {
        world_map_->set_indices_weights_id(id->to_int());
      } else {
        world_map_->set_usages_id(id->to_int());
      }
      // The world map record holds both ids, so it is stored only once neither is -1; the first of
      // the two confirmations just notes its id.
      if (world_map_->get_indices_weights_id() != -1 && world_map_->get_usages_id() != -1) {
        store_world_map();
      }
    }
  }
  if (progress) store_progress.emit(confirmed, sent);
  if (confirmed_all) stored_regions_confirmed.emit();
}

}  // namespace Terrain
