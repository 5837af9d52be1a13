/*
 * Moves the caller's resource in, leaving the caller's pointer null.
 */
#include "core_engine/resource_system/manager/packed_resource_attachment.h"

#include <utility>

PackedResourceAttachment::PackedResourceAttachment(std::unique_ptr<Resource> resource)
    : resource_(std::move(resource)) {}
